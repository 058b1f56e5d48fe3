// The diffs ahead of the list found, and applied in turn.
#include <algorithm>
#include <string>
#include <vector>

#include "files/crc.h"
#include "files/lines.h"
#include "files/packed.h"
#include "lists/names.h"
#include "nodediff/apply.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "nodediff/update.h"

namespace kelpie::nodediff {

namespace {

// Ends the run on a diff that could not be applied, with what went wrong.
[[noreturn]] void StopApplying(Session& session, const UpdateState& state, const Numbered& diff,
                               const ApplyResult& result, const std::string& diff_file_name,
                               const std::string& output) {
  const std::string at_line = diff.name + " line " + std::to_string(result.diff_line) + ": ";
  switch (result.status) {
    case kExitDiffMismatch:
      session.StopRun(result.status, diff.name + " does not fit " + state.current_text + ": " +
                                         result.detail + "; nothing written");
    case kExitPastEnd:
    case kExitBadDiff:
      session.StopRun(result.status, at_line + result.detail + "; nothing written");
    case kExitCrcMismatch:
      session.StopRun(result.status, "the list " + diff.name + " makes does not verify: " +
                                         result.detail + "; nothing written");
    default:
      // Any other status is passed to Fail as the error code; result.failed only picks which of
      // the three file names goes with it.
      switch (result.failed) {
        case ApplyResult::Source::kOldList:
          session.Fail(result.status, "reading", state.current);
        case ApplyResult::Source::kDiff:
          session.Fail(result.status, "reading", diff_file_name);
        default:
          session.Fail(result.status, "writing", output);
      }
  }
}

// One diff applied to the current list, unpacked first when packed; the
// list it makes is the current one.
void ApplyOneDiff(Session& session, UpdateState& state, const Numbered& diff) {
  const std::string& diff_base = state.command.diff_name.base;
  std::string diff_file_name = diff.name;
  // ApplyDiff reads plain lines, so a packed diff is first unpacked into its own temporary. Unpack
  // also fills a CRC and a node count, which are not needed for a diff.
  if (diff.packing != Packing::kPlain) {
    ListCrc ignored;
    NodeCounter also_ignored;
    session.Unpack(diff, diff_base, state.unpacked_diff, &ignored, &also_ignored);
    diff_file_name = state.unpacked_diff;
  }
  session.PrintLine("applying " + diff.name + " to " + state.current_text);
  // The parity of step picks the output: 0 gives the .$$1 file, 1 the .$$2 file. With two names, a
  // current list that is itself a temporary can be read while the next one is written.
  const std::string& output = state.temporary[state.step % 2];
  FileHandle old_file = session.OpenForReading(state.current);
  FileHandle diff_file = session.OpenForReading(diff_file_name);
  FileHandle out_file = session.CreateTemporary(output);
  FileSource old_source(session.os(), old_file);
  FileSource diff_source(session.os(), diff_file);
  FileSink out_sink(session.os(), out_file);
  LineReader old_lines(old_source);
  LineReader diff_lines(diff_source);
  ListWriter writer(out_sink);
  ApplyResult result = ApplyDiff(old_lines, diff_lines, writer);
  if (result.status != kExitOk) {
    StopApplying(session, state, diff, result, diff_file_name, output);
  }
  // StopApplying does not return, so from here on the list is complete. It is committed before its
  // predecessor is deleted.
  session.Commit(out_file, output);
  session.CloseFile(out_file);
  session.CloseFile(diff_file);
  session.CloseFile(old_file);
  // Only temporaries are deleted; the list the run started from stays for CheckNewList to count.
  // This must precede MakeCurrent, while state.current still names the list just read.
  if (state.current_is_temporary) session.DeleteTemporary(state.current);
  if (diff_file_name != diff.name) session.DeleteTemporary(diff_file_name);

  int day = ParseDayNumber(result.first_line);
  state.new_day = day != 0 ? day : diff.day;
  session.PrintLine("new list: day " + DayExtension(state.new_day) + ", " +
                    std::to_string(result.new_lines) + " lines, CRC " +
                    FormatCrc(result.computed_crc) + " verifies");
  state.position = diff.ahead;
  state.last_diff = &diff;
  MakeCurrent(state, output, result.first_line, diff.write_time);
}

}  // namespace

void FindDiffs(Session& session, UpdateState& state) {
  const DiffName& diff_name = state.command.diff_name;
  std::vector<Numbered> found_diffs;
  for (const Place& place : state.places) {
    for (Numbered& diff : session.FindNumbered(place.prefix, diff_name.base)) {
      found_diffs.push_back(diff);
    }
  }
  for (Numbered& diff : found_diffs) {
    // With a letter in the diff name, only that letter's files count. Without one, a diff that
    // shares the list's base name could not be told from a list, so none is taken.
    if (diff_name.letter != 0 ? diff.letter != diff_name.letter : false) continue;
    if (state.same_base && diff_name.letter == 0) continue;
    diff.packing = session.Probe(diff.name);
    // A lettered name holds just two digits of its day. The rest comes from the day in the diff's
    // first line, that of the list it applies to: ending 33 on a list of day 26 gives day 33.
    if (diff.letter != 0) {
      if (!Usable(session, state, diff, diff_name.base)) continue;
      int applies_to = ParseDayNumber(session.FirstLineOf(diff, diff_name.base));
      if (applies_to == 0) {
        session.Warn(diff.name + ": its first line has no day number");
        state.unusable.push_back(diff.name);
        continue;
      }
      diff.day = DayEndingIn(applies_to, diff.last_two);
    }
    diff.ahead = DaysForward(state.start_day, diff.day);
    if (diff.ahead >= 1 && diff.ahead <= kLookaheadDays) {
      // Lettered diffs were checked above, before their first line was read; the others are
      // checked only once they are known to be in range.
      if (diff.letter == 0 && !Usable(session, state, diff, diff_name.base)) continue;
      state.diffs.push_back(diff);
    }
  }
  // Copies of the same day keep their search order, so the list's own directory is tried first.
  std::stable_sort(state.diffs.begin(), state.diffs.end(),
                   [](const Numbered& a, const Numbered& b) { return a.ahead < b.ahead; });
}

// Starting at day 26, diffs for days 33 and 40 lie 7 and 14 ahead, and position moves from 0 to 7
// to 14. A second copy for day 33 is then skipped. Unfit diffs are kept as pointers into
// state.diffs, which must not change afterwards; CheckNewList stops the run for those still beyond
// the final position.
void ApplyDiffs(Session& session, UpdateState& state) {
  for (const Numbered& diff : state.diffs) {
    if (diff.ahead <= state.position) continue;
    if (session.FirstLineOf(diff, state.command.diff_name.base) != state.current_first) {
      state.unfit.push_back(&diff);
      continue;
    }
    ApplyOneDiff(session, state, diff);
  }
}

}  // namespace kelpie::nodediff
