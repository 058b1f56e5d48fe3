// The update of a list from its diffs, in steps over one UpdateState, each
// step a file of its own: find the lists and take the lock, take a newer
// full list, find and apply the diffs, check what was made, then name and
// date the new list or say the old one is up to date, and with --history
// record it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodediff/command_line.h"
#include "nodediff/run.h"
#include "nodediff/session.h"

namespace kelpie::nodediff {

// Where a run looks for full lists and diffs: the list's own directory,
// then each --diffs directory. A directory named twice, in whatever
// spelling, is searched once.
struct Place {
  std::string prefix;  // a file in it is prefix + its name
  std::string shown;   // how the up-to-date line names it
};

// What the steps of an update share. The first finds the list named, takes
// its lock and finds every copy of it; the next takes a newer full list, the
// next the diffs that follow, each making the new current list; the last
// checks what was made and either gives the new list its name and date or
// says the old one is up to date. The pointers point into the vectors here,
// which are filled once and left alone after.
struct UpdateState {
  UpdateState(const CommandLine& command_line, const HistoryRecorder& history_recorder)
      : command(command_line), recorder(history_recorder) {}
  UpdateState(const UpdateState&) = delete;
  UpdateState& operator=(const UpdateState&) = delete;

  const CommandLine& command;
  const HistoryRecorder& recorder;
  std::string new_name;   // the new list, once it has its name
  std::string directory;  // the list's directory and base name, as named
  std::string base;
  bool same_base = false;  // the diffs have the list's base name
  char list_skip = 0;      // BASE.Xnn with this letter is a diff, not a list
  bool strict_exit = false;
  std::string stem;  // the directory and the old list's spelling of the name
  std::string temporary[2];
  std::string unpacked_diff;
  std::vector<Place> places;
  std::vector<Numbered> lists;         // plain BASE.nnn in the list's directory
  std::vector<Numbered> full_lists;    // full lists that may replace the current one
  const Numbered* old_list = nullptr;  // the list the run starts from, if any

  std::string current;        // the file holding the current list
  std::string current_text;   // how messages name it
  std::string current_first;  // its first line
  bool current_is_temporary = false;
  int start_day = 0;  // the day of the list the run starts from
  int position = 0;   // days ahead of the starting list the current list is
  int new_day = 0;
  int64_t new_time = 0;  // the last write of the newest file the new list came from
  bool changed = false;
  int step = 0;  // the lists made so far: the next goes to temporary[step % 2]

  // A file under a list's or diff's name that cannot be used is passed over
  // with a warning; when nothing else is applied, the run ends with 12.
  std::vector<std::string> unusable;
  const Numbered* newest_full = nullptr;
  uint64_t old_nodes = 0;  // the old list's node entries, once counted
  std::vector<Numbered> diffs;
  const Numbered* last_diff = nullptr;
  std::vector<const Numbered*> unfit;
};

// The list named, its lock, and every copy of it here and in the --diffs
// directories. Once locked, the lists are looked for again: a run that
// ended meanwhile may have written a newer one.
void FindListsAndLock(Session& session, UpdateState& state);

// A full list newer than the current one replaces it, as if a diff had
// made it: the newest such list is unpacked, verified and counted.
void TakeFullList(Session& session, UpdateState& state);

// The diffs of the days ahead, in every place searched, in order of their
// days; a BASE.Xnn diff's day is placed after the day of the list it names.
void FindDiffs(Session& session, UpdateState& state);

// Each diff ahead of the current list is applied in turn; one whose first
// line is not the current list's is put aside.
void ApplyDiffs(Session& session, UpdateState& state);

// What was made is checked before it is written: a diff put aside that lies
// ahead of the new list, a list that lost most of its nodes, or nothing
// made while some file could not be used, ends the run.
void CheckNewList(Session& session, UpdateState& state);

// Nothing newer was found: the old list is up to date.
int PrintUpToDate(Session& session, UpdateState& state);

// The new list takes its name and its date, the old one goes with
// --remove-old, and the lock is let go.
void WriteNewList(Session& session, UpdateState& state);

// kelpie compiles the copy of a list with the newest packed time (the first
// the search returns, on a tie), so the new list must be later, in packed
// time, than every other copy in its directory, and yet dated no later than
// the moment it is written. It is dated by the newest file it came from;
// when that is not late enough (a list and its diff unpacked in one go share
// a slot), by the start of the slot after the newest other copy's, waiting
// for the clock to get there rather than dating the list ahead of it.
void DateNewList(Session& session, const std::string& directory, const std::string& base,
                 const std::string& new_name, int64_t source_time);

// Offers list to the history (--history): with only_newer, recorded only
// when it is later than every list held. A failure ends the run with 40.
void Record(Session& session, UpdateState& state, const std::string& list, bool only_newer,
            const std::string& state_of_list);

// With --history, the new list in place is recorded in the history
// database; a failure leaves the list written and ends the run with its
// own code.
int RecordHistory(Session& session, UpdateState& state);

// Whether a list or diff can be used; one that cannot is warned of and
// noted.
bool Usable(Session& session, UpdateState& state, const Numbered& file,
            const std::string& member_base);

// The new current list, made in output: the list of day new_day, its first
// line first_line, from a file last written at source_time.
void MakeCurrent(UpdateState& state, const std::string& output, const std::string& first_line,
                 int64_t source_time);

// The update, its steps in their order; returns the exit code.
int Update(Session& session, const CommandLine& command, const HistoryRecorder& recorder);

}  // namespace kelpie::nodediff
