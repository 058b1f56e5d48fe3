// kelpiediff's command line and its usage text.
#include "nodediff/command_line.h"

#include "platform/options.h"

namespace kelpie::nodediff {

// Turns kelpiediff's arguments into a CommandLine and holds the text that --help prints.
// ParseCommandLine registers the options with an OptionParser, whose callbacks fill the command, a
// few local flags and a list of operands. Once parsing ends with kRun, TakeOperands judges options
// and operands together, so the order they were typed in does not matter to those checks. After a
// false return the command may be half filled and must not be used.
const char kUsage[] =
    "usage: kelpiediff [--diffs DIR]... [--diff-name NAME] [--remove-old] [--force]\n"
    "                  [--report [--json]] [--history FILE] [--log FILE] DIR/NODELIST\n"
    "       kelpiediff [--log FILE] --verify FILE...\n"
    "\n"
    "Brings a FidoNet nodelist up to date: finds the newest DIR/NODELIST.nnn,\n"
    "applies the newer NODEDIFF.nnn files of the same directory and of each\n"
    "--diffs DIR in day order (each one only when its first line is the list's\n"
    "first line), checks the new list's CRC and writes it as NODELIST.nnn\n"
    "beside the old one, dated later than every other copy of the list there.\n"
    "A list or diff may be packed (ZIP, 7z, RAR, LHA, CAB or tar; ARC through\n"
    "the arc or nomarch program), whatever its name (NODEDIFF.Z22,\n"
    "NODELIST.A15); a full list newer than the current one replaces it.\n"
    "A file that cannot be used (empty, or an archive in an archive) is named\n"
    "in a warning and passed over.\n"
    "\n"
    "  --diffs DIR        take full lists and diffs from DIR too (more than once)\n"
    "  --diff-name NAME   the diffs' name: a base (NODEDIFF, FSXDIFF) or a base,\n"
    "                     a dot and a letter (tqwnet.d for tqwnet.d33)\n"
    "  --remove-old       remove the old list once the new one is in place\n"
    "  --force            take a new list of less than half the nodes\n"
    "  --report           list the nodes the update added, removed and changed,\n"
    "                     with the old and the new value of each changed field\n"
    "  --json             with --report: the report as one JSON object\n"
    "  --history FILE     record the new list in the history database FILE\n"
    "                     (kelpiehistory's), once it is in place\n"
    "  --verify           check the CRC of each nodelist FILE\n"
    "  --log FILE         append one line telling the run's outcome to FILE\n"
    "                     (a host path; KELPIE_LOG=FILE does the same)\n"
    "  --help, -h         this text\n"
    "  --version          the version\n"
    "\n"
    "Exit codes: 0 done, 1 a CRC does not verify, 7 a NODEDIFF does not fit\n"
    "the list, 9 a command runs past the end of the list, 10 a damaged or\n"
    "truncated NODEDIFF, 12 a packed file refused (a member with a directory\n"
    "part, a link, too large, not what its header states, a format not taken,\n"
    "or damaged) or nothing applied beside a file that could not be used,\n"
    "14 nothing new when KELPIE_STRICT=1 (else 0), 16 a new list (full, or\n"
    "made by diffs) of less than half the nodes, 18 no program to unpack ARC,\n"
    "32 another run holds the list's lock, 40 the new list is written but\n"
    "could not be recorded in the --history database, 87 a bad command line;\n"
    "a failed "
    "file operation exits with its DOS error number (2 file not found,\n"
    "5 access denied, 101 disk full, ...).\n";

namespace {

// The checks of an option's value: what each must hold.
constexpr char kLogWants[] = "--log wants a file";
// Used twice, by the callback for an empty value and as the last argument of parser.Value, so both
// share one wording.
constexpr char kDiffNameWants[] = "--diff-name wants a name (NODEDIFF, FSXDIFF, tqwnet.d)";
constexpr char kDiffsWants[] = "--diffs wants a directory";

// The update's own options given to --verify: the first found, by the
// message that names it.
const char* VerifyRefuses(const CommandLine& command, bool diffs_given, bool diff_name_given) {
  // The order of the tests decides the message when several options clash: --verify --force
  // --history F is told about --history. --json needs no test here, because TakeOperands has
  // already refused it without --report, and with --report the first test catches it. --log is let
  // through, and nullptr means nothing clashes.
  if (command.report) return "--verify takes no --report";
  if (!command.history.empty()) return "--verify takes no --history";
  if (diffs_given || command.remove_old) return "--verify takes no --diffs or --remove-old";
  if (diff_name_given || command.force) return "--verify takes no --diff-name or --force";
  return nullptr;
}

// What the options leave to the operands: the nodelist to bring up to
// date, or with --verify the lists to check, and the options that go
// together.
bool TakeOperands(const std::vector<std::string>& names, bool verify, bool diffs_given,
                  bool diff_name_given, CommandLine* command, std::string* message) {
  // Comes before the --verify branch, so --verify --json is told that --json goes with --report.
  if (command->json && !command->report) {
    *message = "--json goes with --report";
    return false;
  }
  if (verify) {
    if (const char* why = VerifyRefuses(*command, diffs_given, diff_name_given)) {
      *message = why;
      return false;
    }
    if (names.empty()) {
      *message = "--verify wants at least one nodelist";
      return false;
    }
    // In this mode list stays empty; the operands go to files in the order given.
    command->mode = CommandLine::Mode::kVerify;
    command->files = names;
    return true;
  }
  // An update works on exactly one list; none and more than one get different messages.
  if (names.size() != 1) {
    *message = names.empty() ? "no nodelist given (DIR/NODELIST)"
                             : "one nodelist at a time (DIR/NODELIST)";
    return false;
  }
  // mode is still kUpdate here, from the reset at the start of ParseCommandLine.
  command->list = names[0];
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command,
                      std::string* message) {
  *command = CommandLine();
  bool verify = false;
  // These two record that an option was given, for VerifyRefuses; they are not part of the result.
  bool diffs_given = false;
  bool diff_name_given = false;
  std::vector<std::string> names;
  OptionRules rules;
  rules.double_dash_ends_options = true;
  rules.lone_dash_is_operand = true;
  OptionParser parser(rules);
  // The parser is handed addresses, so the flags are to be read after Parse, not before.
  parser.Flag("--verify", &verify);
  parser.Flag("--remove-old", &command->remove_old);
  parser.Flag("--report", &command->report);
  parser.Flag("--json", &command->json);
  parser.Flag("--force", &command->force);
  parser.Value(
      "--history",
      [&](const std::string& file, std::string* why) {
        // Stored before the test, but an empty value is refused: VerifyRefuses takes an empty
        // history to mean that the option was not given.
        command->history = file;
        if (file.empty()) *why = "--history wants a file";
        return !file.empty();
      },
      "--history wants a file");
  parser.Value(
      "--log",
      [&](const std::string& file, std::string* why) {
        command->log = file;
        if (file.empty()) *why = kLogWants;
        return !file.empty();
      },
      kLogWants);
  parser.Value(
      "--diff-name",
      [&](const std::string& text, std::string* why) {
        if (text.empty()) {
          *why = kDiffNameWants;
          return false;
        }
        // ParseDiffName starts by clearing diff_name, so a repeated --diff-name replaces the
        // earlier one instead of mixing with it.
        if (!ParseDiffName(text, &command->diff_name)) {
          *why = "--diff-name wants a base name or a base, a dot and a letter, not " + text;
          return false;
        }
        diff_name_given = true;
        return true;
      },
      kDiffNameWants);
  parser.Value(
      "--diffs",
      [&](const std::string& dir, std::string* why) {
        if (dir.empty()) {
          *why = kDiffsWants;
          return false;
        }
        // Repeated options add up here, and the order given is kept.
        command->diffs.push_back(dir);
        diffs_given = true;
        return true;
      },
      kDiffsWants);
  parser.Operand([&](const std::string& name, std::string*) {
    // Operands are just collected: how many are allowed depends on --verify, which may come after
    // them.
    names.push_back(name);
    return true;
  });
  switch (parser.Parse(args, message)) {
    case OptionParser::Outcome::kBad:
      return false;
    case OptionParser::Outcome::kHelp:
      // Help and version end before TakeOperands, so --help needs no nodelist and clashing options
      // are not reported.
      command->mode = CommandLine::Mode::kHelp;
      return true;
    case OptionParser::Outcome::kVersion:
      command->mode = CommandLine::Mode::kVersion;
      return true;
    case OptionParser::Outcome::kRun:
      break;
  }
  return TakeOperands(names, verify, diffs_given, diff_name_given, command, message);
}

}  // namespace kelpie::nodediff
