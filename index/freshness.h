// Whether a configured nodelist may have changed since its index was
// compiled: the one rule kelpie, kelpieos2, kelpieview, kelpieconf and
// kelpieweb decide by.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kelpie {

// What a nodelist's stamps say against the index's date (its last write,
// which a compile sets to the moment it began reading nodelists).
enum class ListChange {
  kUnchanged,     // no stamp says it changed since the compile began
  kWrittenAfter,  // its last write is later than the index's date (and not ahead of the clock)
  kChangedAfter,  // the host changed the file after the index's date: a write, a rename
                  // over it, a copy restored with its old date, a new date set on it
  kIndexAhead,    // the index is dated ahead of the clock, so no date can be compared with it
};

// The rule, in this order: an index dated later than now says nothing, so
// every list counts as changed; a list whose last write is later than the
// index's date and not ahead of the clock changed; a list whose last change
// (the host's own stamp of every write, rename and new date, which no
// program can set) is later than the index's date changed. A last write
// ahead of the clock is no evidence either way, so such a list is judged by
// its last change alone. The stamps are of the file as found by a search or
// of the very file opened for reading (Platform::FileStampOf).
ListChange JudgeNodelist(int64_t list_write_time, int64_t list_change_time, int64_t index_date,
                         int64_t now);
inline ListChange JudgeNodelist(const FileStamp& list, int64_t index_date, int64_t now) {
  return JudgeNodelist(list.write_time, list.change_time, index_date, now);
}

}  // namespace kelpie
