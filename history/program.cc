// kelpiehistory's commands: import, node, list, sysop, stats and remove.
#include "history/program.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "chronicle/reading.h"
#include "chronicle/store.h"
#include "files/list_file.h"
#include "format/address.h"
#include "lists/report.h"
#include "platform/names.h"
#include "platform/options.h"
#include "platform/text.h"

namespace kelpie::history {

// Reads a command line into a Command, runs the one verb it names on the database and returns the
// exit code. RunKelpieHistory parses and dispatches. The verbs that only read begin with
// OpenToRead, which opens the store and loads the lists held, then turn the store's answer into
// text lines or one JSON object. Import and Remove open the store themselves, with the flag that
// OpenToRead leaves false. A list is known by one integer key, year * 1000 + day, so keys sort by
// date. Answers go out through Output::PrintLine, faults through Output::Complain.
const char kUsage[] =
    "usage: kelpiehistory [--db FILE] import [--max-size BYTES] FILE...\n"
    "       kelpiehistory [--db FILE] node Z:N/F [--json]\n"
    "       kelpiehistory [--db FILE] list DAY|YEAR-DAY|DATE [--json]\n"
    "       kelpiehistory [--db FILE] sysop NAME [--json]\n"
    "       kelpiehistory [--db FILE] stats [--json]\n"
    "       kelpiehistory [--db FILE] remove YEAR-DAY|DATE\n"
    "Keeps the history of a network's full nodelists in one SQLite database\n"
    "(--db, default kelpiehistory.db) and answers from it.\n"
    "  import FILE...   full lists, plain or packed, in any order: each is placed by\n"
    "                   the year and day of its first line, its CRC checked; a list\n"
    "                   held already is skipped, a re-issue of a day held replaces it\n"
    "  node Z:N/F       the node's timeline: each stretch of lists in which its line\n"
    "                   stayed the same, and what changed between them\n"
    "  list DAY         one list's changes against the list before it (87: the latest\n"
    "                   list of day 87; 2021-078; 2020-03-27)\n"
    "  sysop NAME       every address the name held, with the stretches\n"
    "  stats            per list, the nodes per zone and in all\n"
    "  remove YEAR-DAY  takes a list out, as if it had never been imported\n"
    "  --json           the answer as one JSON object\n"
    "  --max-size BYTES the most the database may grow to\n"
    "  --help, -h       this text\n"
    "  --version        the version\n";

namespace {

// A list is issued some days before its date, a week at most; one dated
// further ahead of the clock is told of on import.
constexpr int64_t kDaysAheadTaken = 7;

// A list's key as remove takes it: 2020-087.
std::string ListName(int key) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d-%03d", YearOf(key), DayOfKey(key));
  return name;
}

// The defaults double as "not given": an empty verb means no command, and max_size 0 means no
// --max-size, since the parser refuses 0 and below.
struct Command {
  std::string db = "kelpiehistory.db";
  std::string verb;
  std::vector<std::string> words;
  bool json = false;
  int64_t max_size = 0;
};

// PrintLine sends its line as it stands, so callers pass text from lists through Printable first;
// Complain converts the whole line itself, so callers hand it file names and words raw.
class Output {
 public:
  explicit Output(Platform& os) : os_(os) {}
  void PrintLine(const std::string& line) {
    // Once the output is closed the line is dropped without an error; the command runs on and its
    // exit code does not change.
    if (os_.OutputClosed()) return;
    std::string text = line + "\n";
    os_.WriteConsole(text.data(), text.size());
  }
  void Complain(const std::string& line) {
    os_.WriteErrorLine("kelpiehistory: " + names::PrintableName(line));
  }

 private:
  Platform& os_;
};

// For list lines, field values and file names on their way to PrintLine; the JSON answers do not
// pass through here.
std::string Printable(const std::string& text) {
  return text::Escaped(text, text::HighBytes::kKept);
}

void PrintChanges(Output& out, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    out.PrintLine("    " + change.field + ": " + Printable(change.old_value) + " -> " +
                  Printable(change.new_value));
  }
}

std::string AddressOf(const Version& v) { return FormatAddress(v.zone, v.net, v.node); }

// How many days the list's date lies ahead of the clock's (UTC).
int64_t DaysAhead(Platform& os, int year, int day) {
  using namespace std::chrono;
  // Day 1 is 1 January itself, hence day - 1. The clock is rounded down to midnight UTC, so the
  // difference is in whole days: for the list of 2020-03-27, a clock at any hour of 20 March gives
  // 7 and one on 19 March gives 8.
  const sys_days date = sys_days(std::chrono::year(year) / January / 1) + days(day - 1);
  const sys_days today = floor<days>(sys_time<nanoseconds>(nanoseconds(os.Now())));
  return (date - today).count();
}

// A file that cannot be read as a list is skipped and the rest still go in; a failure of the store
// ends the run at once.
int Import(Platform& os, Output& out, const Command& command) {
  Store store;
  const Status opened = store.Open(command.db, true, command.max_size);
  if (!opened.ok()) {
    out.Complain(opened.message);
    return opened.code;
  }
  int result = kExitOk;
  for (const std::string& file : command.words) {
    ListFile list;
    ListRead read = ReadListFile(os, file, &list);
    if (read.problem != ListProblem::kNone) {
      const int skipped = ListReadCode(read);
      if (read.problem == ListProblem::kReadFailed) {
        out.Complain("error " + std::to_string(read.error) + " reading " + file + " (" +
                     DescribeError(read.error) + "): " + read.message + "; skipped");
      } else {
        out.Complain(file + ": " + read.message + "; skipped");
      }
      // The first skipped file decides the exit code; later skips leave it alone, and later
      // successes do not clear it.
      if (result == kExitOk) result = skipped;
      continue;
    }
    // Year 2020, day 87 becomes 2020087.
    const int key = list.year * 1000 + list.day;
    // Only a warning: the list is still added below. Exactly seven days ahead passes without one.
    if (DaysAhead(os, list.year, list.day) > kDaysAheadTaken) {
      out.Complain("warning: " + file + " is the list of " + ListText(key) + ", more than " +
                   std::to_string(kDaysAheadTaken) +
                   " days ahead of the clock; it stays the latest" +
                   " list until it is removed (kelpiehistory remove " + ListName(key) + ")");
    }
    Store::Added added = Store::Added::kNew;
    const Status status = store.Add(list, &added);
    if (!status.ok()) {
      out.Complain(status.message);
      out.Complain(file + " is not held; the lists before it are");
      // The store's code is returned here even when an earlier file was skipped and had set
      // result.
      return status.code;
    }
    const std::string what = Printable(file) + ": " + ListText(key) + ", " +
                             std::to_string(list.nodes.size()) + " nodes";
    switch (added) {
      case Store::Added::kNew:
        out.PrintLine(what + ": imported");
        break;
      case Store::Added::kSame:
        out.PrintLine(what + ": held already, skipped");
        break;
      case Store::Added::kReplaced:
        out.PrintLine(what + ": a re-issue of a list held, which it replaces");
        break;
    }
  }
  return result;
}

// remove YEAR-DAY or YEAR-MM-DD: a bare day might name another year's list.
int Remove(Output& out, const Command& command) {
  if (command.words.size() != 1 || command.json) {
    out.Complain(command.json ? "remove takes no --json"
                              : "remove needs one list: YEAR-DAY or YEAR-MM-DD");
    return kExitBadCommandLine;
  }
  const std::string& word = command.words[0];
  // Named as list names one, among every day of the year it names.
  std::vector<HeldList> every_day;
  const size_t dash = word.find('-');
  // The year is what stands before the first dash, at most four characters: "2020-03-27" gives
  // 2020, while "87" has no dash and gives 0, which the check on key below refuses.
  const int year =
      dash != std::string::npos && dash <= 4 ? std::atoi(word.substr(0, dash).c_str()) : 0;
  // Stands in for the lists held, so that ListNamed can resolve any day of that year: 366 entries
  // for 2020, 365 for 2021. The key found therefore says nothing about whether the list is held;
  // RemoveList reports that through held.
  for (int day = 1; year > 0 && day <= DaysInYear(year); ++day) {
    every_day.emplace_back();
    every_day.back().year = year;
    every_day.back().day = day;
  }
  const int key = year > 0 ? ListNamed(word, every_day) : -1;
  // Unlike List, this treats 0 as a bad command line too: against every day of the year, no match
  // means the word names no day of it.
  if (key <= 0) {
    out.Complain("remove needs a list: YEAR-DAY or YEAR-MM-DD, not " + word);
    return kExitBadCommandLine;
  }
  struct stat info {};
  // Tested before Open, so a path with no file ends here with kErrFileNotFound instead of going on
  // to an open for writing.
  if (stat(command.db.c_str(), &info) != 0) {
    out.Complain(command.db + ": no such history database");
    return kErrFileNotFound;
  }
  Store store;
  bool held = false;
  Status status = store.Open(command.db, true);
  // Runs only when Open succeeded, so the one check below reports whichever step failed.
  if (status.ok()) status = store.RemoveList(key, &held);
  if (!status.ok()) {
    out.Complain(status.message);
    return status.code;
  }
  if (!held) {
    out.Complain("no list of " + ListText(key) + " is held");
    return kExitNothingHeld;
  }
  out.PrintLine(ListText(key) + ": removed");
  return kExitOk;
}

// A store's answer: kStoreOk, or its code with its message told.
int ComplainUnlessOk(Output& out, const Status& status) {
  if (!status.ok()) out.Complain(status.message);
  return status.code;
}

// The common start of Node, List, Sysop and Stats. Any code but kStoreOk has already been
// complained of, so the caller just returns it; lists is not filled when Open fails.
int OpenToRead(Output& out, const Command& command, Store* store, std::vector<HeldList>* lists) {
  Status status = store->Open(command.db, false);
  if (status.ok()) status = store->Lists(lists);
  return ComplainUnlessOk(out, status);
}

int Node(Output& out, const Command& command) {
  Address address;
  // The count is tested first because words may be empty and words[0] must then not be touched. A
  // bad address is refused before the database is opened.
  if (command.words.size() != 1 || !ParseAddress(command.words[0], &address)) {
    out.Complain("node needs one address Z:N/F");
    return kExitBadCommandLine;
  }
  Store store;
  std::vector<HeldList> lists;
  int code = OpenToRead(out, command, &store, &lists);
  if (code != kStoreOk) return code;
  Timeline timeline;
  code = ComplainUnlessOk(
      out, NodeTimeline(store, lists, address.zone, address.net, address.node, &timeline));
  if (code != kStoreOk) return code;
  if (command.json) {
    out.PrintLine(TimelineJson(timeline));
    return kExitOk;
  }
  out.PrintLine(timeline.address);
  // A stretch without the node is printed too, as "(absent)", so gaps in the timeline show.
  for (const Stretch& s : timeline.stretches) {
    out.PrintLine("  " + ListText(s.first) + " to " + ListText(s.last) + ": " +
                  (s.held ? Printable(s.line) : std::string("(absent)")));
    PrintChanges(out, s.changes);
  }
  return kExitOk;
}

int List(Output& out, const Command& command) {
  if (command.words.size() != 1) {
    out.Complain("list needs one day: DAY, YEAR-DAY or YEAR-MM-DD");
    return kExitBadCommandLine;
  }
  Store store;
  std::vector<HeldList> lists;
  int code = OpenToRead(out, command, &store, &lists);
  if (code != kStoreOk) return code;
  // A negative result is a word that names no day, 0 a day for which no list is held, and anything
  // else the key of a held list. The first two get different exit codes below.
  const int key = ListNamed(command.words[0], lists);
  if (key < 0) {
    out.Complain("list needs a day: DAY, YEAR-DAY or YEAR-MM-DD, not " + command.words[0]);
    return kExitBadCommandLine;
  }
  if (key == 0) {
    out.Complain("no list of " + command.words[0] + " is held");
    return kExitNothingHeld;
  }
  ListChanges changes;
  code = ComplainUnlessOk(out, ChangesOfList(store, lists, key, Scope(), &changes));
  if (code != kStoreOk) return code;
  if (command.json) {
    out.PrintLine(ListChangesJson(changes));
    return kExitOk;
  }
  out.PrintLine("list " + ListText(key) + " against " +
                (changes.before != 0 ? ListText(changes.before)
                                     : std::string("nothing (the first list held)")) +
                ": " + std::to_string(changes.added.size()) + " added, " +
                std::to_string(changes.removed.size()) + " removed, " +
                std::to_string(changes.changed.size()) + " changed");
  // The three labels are padded to eight characters so that the addresses line up.
  for (const ChangedNode& n : changes.added)
    out.PrintLine("added   " + n.address + " " + Printable(n.line));
  for (const ChangedNode& n : changes.removed)
    out.PrintLine("removed " + n.address + " " + Printable(n.line));
  for (const ChangedNode& n : changes.changed) {
    std::string names;
    // Joins the field names with single blanks for the summary line; PrintChanges then gives the
    // old and new values beneath it.
    for (const Change& c : n.changes) names += (names.empty() ? "" : " ") + c.field;
    out.PrintLine("changed " + n.address + ": " + names);
    PrintChanges(out, n.changes);
  }
  return kExitOk;
}

int Sysop(Output& out, const Command& command) {
  // A name containing a blank must arrive as one argument, since two words are refused.
  if (command.words.size() != 1 || command.words[0].empty()) {
    out.Complain("sysop needs one name");
    return kExitBadCommandLine;
  }
  Store store;
  std::vector<HeldList> lists;
  int code = OpenToRead(out, command, &store, &lists);
  if (code != kStoreOk) return code;
  std::vector<Version> versions;
  code = ComplainUnlessOk(out, store.VersionsOfSysop(command.words[0], &versions));
  if (code != kStoreOk) return code;
  if (versions.empty()) {
    out.Complain("no sysop " + command.words[0] + " in any list held");
    return kExitNothingHeld;
  }
  // With lists 2020080, 2020087 and 2020094 held, 2020080 leads to 2020087 and 2020087 to 2020094;
  // the latest has no entry. Being next means next among the lists held, not seven days later.
  std::map<int, int> next_of;  // each list's key to the next one's
  for (size_t i = 0; i + 1 < lists.size(); ++i) next_of[lists[i].key()] = lists[i + 1].key();
  // Versions in order of address and first list; adjacent ones join.
  std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> held;
  // Only the last address in held is compared, so versions of one address must come together, or
  // it would be listed twice.
  for (const Version& v : versions) {
    const std::string address = AddressOf(v);
    if (held.empty() || held.back().first != address) held.push_back({address, {}});
    auto& stretches = held.back().second;
    // The sysop's line may change while the name stays: 2020080 to 2020080 followed by 2020087 to
    // 2020094 becomes one stretch, 2020080 to 2020094. After the latest list the lookup yields 0,
    // which is no list's key, so nothing joins.
    if (!stretches.empty() && next_of[stretches.back().second] == v.first) {
      stretches.back().second = v.last;
    } else if (!stretches.empty() && stretches.back().second >= v.first) {
      // Overlapping versions: the later end wins, so one lying wholly inside the stretch does not
      // shorten it.
      stretches.back().second = std::max(stretches.back().second, v.last);
    } else {
      // At least one held list lies between the two versions, so the name was away from this
      // address and a new stretch starts.
      stretches.push_back({v.first, v.last});
    }
  }
  // Built in either mode, so one loop serves both; text lines go out as the loop runs, the JSON
  // only at the end.
  text::JsonWriter json;
  json.Open('{').Key("sysop").String(command.words[0]).Key("addresses").Open('[');
  for (const auto& [address, stretches] : held) {
    if (!command.json) out.PrintLine(address);
    json.Open('{').Key("address").String(address).Key("stretches").Open('[');
    for (const auto& [first, last] : stretches) {
      json.Open('{');
      ListJson(json.Key("first"), first);
      ListJson(json.Key("last"), last);
      json.Close('}');
      if (!command.json) out.PrintLine("  " + ListText(first) + " to " + ListText(last));
    }
    json.Close(']').Close('}');
  }
  if (command.json) out.PrintLine(json.Close(']').Close('}').Text());
  return kExitOk;
}

int Stats(Output& out, const Command& command) {
  if (!command.words.empty()) {
    out.Complain("unexpected argument " + command.words[0]);
    return kExitBadCommandLine;
  }
  Store store;
  std::vector<HeldList> lists;
  int code = OpenToRead(out, command, &store, &lists);
  if (code != kStoreOk) return code;
  text::JsonWriter json;
  json.Open('{').Key("lists").Open('[');
  // If ZoneCounts fails part way, text mode has already printed the earlier lists, while --json
  // has printed nothing. With no lists held the loop is skipped and the total is 0, which still
  // counts as success.
  for (size_t i = 0; i < lists.size(); ++i) {
    std::vector<ZoneCount> zones;
    code = ComplainUnlessOk(out, store.ZoneCounts(lists[i].key(), &zones));
    if (code != kStoreOk) return code;
    std::string text = ListText(lists[i].key()) + ": " + std::to_string(lists[i].nodes) + " nodes";
    json.Open('{');
    ListFieldsJson(json, lists[i].key());
    // The CRC appears only in the JSON; the text line leaves it out.
    json.Key("crc").Number(lists[i].crc).Key("nodes").Number(lists[i].nodes).Key("zones").Open('[');
    for (const ZoneCount& zone : zones) {
      text += ", zone " + std::to_string(zone.zone) + " " + std::to_string(zone.nodes);
      json.Open('{').Key("zone").Number(zone.zone).Key("nodes").Number(zone.nodes).Close('}');
    }
    json.Close(']').Close('}');
    if (!command.json) out.PrintLine(text);
  }
  json.Close(']').Key("total").Open('{').Key("lists").Number(static_cast<int64_t>(lists.size()));
  if (command.json) {
    out.PrintLine(json.Close('}').Close('}').Text());
  } else {
    out.PrintLine(std::to_string(lists.size()) + " lists");
  }
  return kExitOk;
}

// The command line's options and words, taken into *command.
void AddOptions(OptionParser& parser, Command* command) {
  // The options write straight into *command, here and through the captured pointer, so it must
  // outlive the call to Parse.
  parser.Flag("--json", &command->json);
  parser.Value("--db", [command](const std::string& value, std::string* message) {
    if (value.empty()) {
      *message = "--db needs a file";
      return false;
    }
    command->db = value;
    return true;
  });
  parser.Value("--max-size", [command](const std::string& value, std::string* message) {
    char* end = nullptr;
    long long bytes = std::strtoll(value.c_str(), &end, 10);
    // *end is the first character not read as a number, so "500k" is refused at the k. An empty
    // value leaves *end at '\0' and needs its own test.
    if (value.empty() || *end != '\0' || bytes <= 0) {
      *message = "--max-size needs a number of bytes, not " + value;
      return false;
    }
    command->max_size = bytes;
    return true;
  });
  parser.Operand([command](const std::string& word, std::string*) {
    // The first operand is the verb; the ones after it are its words, in order.
    if (command->verb.empty()) {
      command->verb = word;
    } else {
      command->words.push_back(word);
    }
    return true;
  });
}

}  // namespace

int RunKelpieHistory(Platform& os, const std::vector<std::string>& args) {
  Output out(os);
  Command command;
  OptionParser parser;
  AddOptions(parser, &command);
  std::string message;
  switch (parser.Parse(args, &message)) {
    case OptionParser::Outcome::kHelp: {
      std::string usage = kUsage;
      // kUsage ends in a newline and PrintLine adds one, so one is taken off.
      usage.pop_back();
      out.PrintLine(usage);
      return kExitOk;
    }
    case OptionParser::Outcome::kVersion:
      out.PrintLine(std::string("kelpiehistory ") + KELPIE_VERSION);
      return kExitOk;
    case OptionParser::Outcome::kBad:
      out.Complain(message);
      out.Complain("try 'kelpiehistory --help'");
      return kExitBadCommandLine;
    case OptionParser::Outcome::kRun:
      break;
  }
  // Stays the answer for the branches below that only set message and run no command.
  int code = kExitBadCommandLine;
  // Import returns from here, so an import that reaches the checks below has either --json or no
  // file.
  if (command.verb == "import" && !command.words.empty() && !command.json) {
    return Import(os, out, command);
  }
  // Comes before the other verbs are looked at, so a stray --max-size stops the command before it
  // touches the database.
  if (command.verb != "import" && command.max_size != 0) {
    message = "--max-size is for import";
  } else if (command.verb == "import") {
    message = command.json ? "import takes no --json" : "import needs a file";
  } else if (command.verb == "node") {
    code = Node(out, command);
  } else if (command.verb == "list") {
    code = List(out, command);
  } else if (command.verb == "sysop") {
    code = Sysop(out, command);
  } else if (command.verb == "stats") {
    code = Stats(out, command);
  } else if (command.verb == "remove") {
    code = Remove(out, command);
  } else {
    message = command.verb.empty() ? "no command given" : "unknown command " + command.verb;
  }
  // A message means that no command ran. Otherwise a command that returned kExitBadCommandLine has
  // already told its fault, and only the hint is added.
  if (!message.empty()) {
    out.Complain(message);
    out.Complain("try 'kelpiehistory --help'");
  } else if (code == kExitBadCommandLine) {
    out.Complain("try 'kelpiehistory --help'");
  }
  return code;
}

}  // namespace kelpie::history
