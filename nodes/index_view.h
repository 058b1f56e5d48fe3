// Reading a compiled index: its layout (header, table, where each section
// starts), single entries or big pieces of them, the rests of their nodelist
// lines, and the fields and sort names those rests give.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/index_layout.h"
#include "format/work_record.h"
#include "index/freshness.h"
#include "index/index.h"
#include "index/sections.h"
#include "nodes/domain.h"
#include "platform/platform.h"
#include "run/context.h"

namespace kelpie::view {

// What kelpieview holds of a run: the run context and the index it reads.
struct ViewRun : RunContext {
  explicit ViewRun(Platform& platform) : RunContext(platform) {}
  IndexState index;
  std::vector<DomainSetting> domains;  // the sysop's domains of the lists
};

// One IndexEntry, decoded. nodelist is the table number k: byte 0 as it
// stands in the node section, negated back in the name section.
struct Entry : IndexEntryFields {
  uint8_t byte0 = 0;
};
using EntryBytes = kelpie::EntryBytes;
inline Entry DecodeEntry(const uint8_t* bytes, bool name_section) {
  Entry e;
  static_cast<IndexEntryFields&>(e) = DecodeIndexEntry(bytes);
  e.byte0 = e.nodelist;
  if (name_section) e.nodelist = static_cast<uint8_t>(256 - e.byte0);
  return e;
}

// The one rule by which a nodelist counts as changed after the index that
// points into it, from the stamps of the two files as opened: the list
// written after the index was.
bool ListChangedAfterIndex(const FileStamp& index, const FileStamp& list);

// The length of an open file: one query of the host, no read. A length
// past 1 TiB is no file this program reads (error 13).
int64_t FileLength(RunContext& run, FileHandle file, const std::string& name);

// What the front of the index and its length say.
struct Layout {
  std::string name;  // the DOS name the index was opened by
  int64_t length = 0;
  int32_t first_entry_offset = 0;
  int32_t nodelist_count = 0;
  uint8_t flag = 0;
  int64_t entry_count = 0;  // whole entries after FirstEntryOffset: A + B
  int64_t stray_bytes = 0;  // bytes after the last whole entry
  int64_t node_count = 0;   // A
  int64_t name_count = 0;   // B
  bool split_by_sign = true;
  bool split_found = true;            // false: walking found no split that fits
  bool usable = false;                // header and table read; entries can be read
  std::vector<std::string> problems;  // of the header, flag and length
};

// The open index: its layout, its table (in run.index), and entry reads.
class IndexView {
 public:
  explicit IndexView(ViewRun& run) : run_(run) {}
  ~IndexView();
  IndexView(const IndexView&) = delete;
  IndexView& operator=(const IndexView&) = delete;

  // Opens the index read-only, measures it, reads the header and the table,
  // and tells the sections apart. A header or length that does not allow
  // reading entries leaves layout().usable false, with the problems listed.
  void Open(const std::string& name);
  const Layout& layout() const { return layout_; }
  ViewRun& run() { return run_; }

  // Entry i, counted from 0 at FirstEntryOffset: one seek and one read.
  EntryBytes ReadEntryBytes(int64_t i);
  Entry ReadEntry(int64_t i) {
    return DecodeEntry(ReadEntryBytes(i).data(), i >= layout_.node_count);
  }
  // Entries first .. first + count - 1, read in big pieces.
  std::vector<EntryBytes> ReadEntries(int64_t first, int64_t count);
  std::vector<EntryBytes> ReadAllEntries() { return ReadEntries(0, layout_.entry_count); }

  // The table: the number of entries, and the file of entry k (path, a dot,
  // extension), "" for a cleared slot (empty path) or k outside the table.
  int32_t nodelist_count() const { return layout_.nodelist_count; }
  // Table entry k decoded; a cleared one for k outside the table.
  TableEntryFields Nodelist(int k) const;
  std::string NodelistFile(int k);
  // The rest of an entry's line: RestLength bytes at RestOffset of its
  // nodelist (opened once, kept open). A read that comes short is error 100.
  std::string ReadRest(const Entry& entry) { return ReadRest(entry, NodelistFile(entry.nodelist)); }
  // The same, for a caller that keeps NodelistFile(entry.nodelist).
  std::string ReadRest(const Entry& entry, const std::string& file_name);
  // The same bytes into rest (room for 255), with the same reads.
  void ReadRestInto(const Entry& entry, const std::string& file_name, uint8_t* rest);
  // Opens every nodelist the table names, now, and keeps them open with the
  // index, so that the rests read later come from the files it named when
  // it was opened. Returns the files that are not there (they stay closed).
  std::vector<std::string> HoldNodelists();
  // The handle of nodelist k, opened on first use and kept open with the
  // index (the same one ReadRest reads from); kNoFile for a cleared slot.
  FileHandle NodelistHandle(int k);
  // The stamp of the index as opened (of the open file, so of the bytes
  // read), and of nodelist k as opened and kept (opened now when it is not
  // yet, and kept with the index); false for a cleared slot, a missing
  // list (told of elsewhere) or a stamp the host cannot give. A list that
  // is there but cannot be opened is an error stop, as for a read.
  bool IndexStamp(FileStamp* stamp) const;
  bool NodelistStamp(int k, FileStamp* stamp);
  // What JudgeNodelist (index/freshness.h) says of nodelist k against the
  // index's date: judged by the stamps of the two open files, so the bytes
  // later read are the bytes judged. kUnchanged for a cleared slot, or when
  // either stamp cannot be had (a missing file is told of elsewhere).
  ListChange NodelistChange(int k);
  // Whether nodelist k may have changed after the index (not kUnchanged).
  bool ChangedAfterIndex(int k);
  // The same for a nodelist by its file as the table names it.
  bool ChangedAfterIndex(const std::string& file_name);
  // The first nodelist of the table, by number, that may have changed after
  // the index: its file as the table names it, or "" when none did, with
  // *change (when given) saying why. The index's entries point into the
  // bytes each nodelist had when it was compiled, so none of them may be
  // read from a nodelist named here unless the line read is shown to be
  // the one the entry means.
  std::string ChangedNodelist(ListChange* change = nullptr);
  // The index's last write, of the open file, when it could be had.
  bool IndexDate(int64_t* date) const {
    *date = index_stamp_.write_time;
    return index_stamp_known_;
  }

 private:
  void Split();

  ViewRun& run_;
  Layout layout_;
  FileHandle file_ = kNoFile;
  bool index_stamp_known_ = false;
  FileStamp index_stamp_;  // of the open index
  std::map<int, FileHandle> nodelists_;
  // The nodelist the last rest came from, and its handle in nodelists_.
  int last_nodelist_ = -1;
  FileHandle last_handle_ = kNoFile;
};

// What a summary of an open, usable index shows, as text, JSON and a
// page: beside its layout, where its name section starts, and each
// nodelist of its table, whether its file is there and whether it may
// have changed after the index.
struct SummaryNodelist {
  int number = 0;
  TableEntryFields entry;
  bool present = false;  // false for a cleared slot
  bool changed = false;  // present, and ChangedAfterIndex
};
struct IndexSummary {
  int64_t name_section_offset = 0;
  std::vector<SummaryNodelist> nodelists;  // the whole table, cleared slots too
};
IndexSummary SummaryOf(IndexView& index);

// The sysop name of a rest of line as the index orders it: the third field
// of the rest as the line splitter gives it (upper case, underscores as
// blanks), cut to 25 characters.
std::string SortNameOfRest(const std::string& rest);
// The same name as a counted string (its length, then up to 25 bytes, the
// bytes after it zero), from a rest of length bytes (at most 255).
void SortNameOfRestCounted(const uint8_t* rest, size_t length,
                           uint8_t counted[1 + work_record::kSysopNameMax]);
// A name typed by the user, made comparable the same way (25 characters).
std::string SortNameOfQuery(const std::string& query);
// A WorkRecord of the entry with that name, for NameKeyLess.
void MakeNameRecord(const Entry& entry, const std::string& name, uint8_t* record);
// The same from a counted name as SortNameOfRestCounted gives it.
void MakeNameRecordCounted(const Entry& entry, const uint8_t* counted, uint8_t* record);

// The fields of a rest of line: system, location, sysop (underscores as
// blanks), phone, speed and flags (everything after the speed's comma).
struct RestFields {
  std::string system, location, sysop, phone, speed, flags;
};
RestFields SplitRest(const std::string& rest);

}  // namespace kelpie::view
