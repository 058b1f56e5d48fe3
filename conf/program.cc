// kelpieconf from the command line to the exit code.
#include "conf/program.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builds/traits.h"
#include "conf/paths.h"
#include "format/bytes.h"
#include "format/index_layout.h"
#include "index/freshness.h"
#include "index/index.h"
#include "index/location.h"
#include "index/sections.h"
#include "nodelist/discovery.h"
#include "platform/names.h"
#include "platform/options.h"
#include "platform/run_log.h"
#include "run/build_profile.h"
#include "run/context.h"
#include "run/end.h"

namespace kelpie::conf {

using namespace index_layout;

const char kUsage[] =
    "usage: kelpieconf [--long-names] [--log FILE] init [DIR]\n"
    "       kelpieconf [--long-names] [--log FILE] add PATH\n"
    "       kelpieconf [--long-names] [--log FILE] remove N|PATH\n"
    "       kelpieconf [--long-names] list\n"
    "       kelpieconf where\n"
    "\n"
    "Sets up the table of nodelists in NLINDEX.SL2 (found as kelpie finds it:\n"
    "in the current directory, or through RIVUV and CONFIG.SL2).\n"
    "\n"
    "  init [DIR]     write a new NLINDEX.SL2 with an empty table here (or in DIR)\n"
    "  add PATH       add a nodelist: a DOS path without extension (NL\\NODELIST),\n"
    "                 in the first cleared entry, else at the end of the table\n"
    "  remove N|PATH  clear entry N (or the entry of PATH) and its nodes\n"
    "  list           the table: each entry's directory and newest numbered copy\n"
    "  where          how kelpie finds the index from here\n"
    "  --long-names   allow kelpieos2's long names, and find copies as it does\n"
    "  --log FILE     append one line telling the change made (or why none was)\n"
    "                 to FILE, a host path; KELPIE_LOG=FILE does the same\n"
    "  --help, -h     this text\n"
    "  --version      the version\n"
    "\n"
    "Drives map to host directories with KELPIE_DRIVE_X (X the letter).\n"
    "Exit codes: 0 done, 1 refused (a bad path, a full table, no such entry),\n"
    "9 no index found, 10 init: an index is there already, 13 a damaged index,\n"
    "32 a compile is writing the index, 87 a bad command line; a failed file\n"
    "operation exits with its DOS error number (3, 5, 101 disk full, ...).\n";

namespace {

constexpr const char* kChangeName = "NLINDEX.$$C";

// The words of the command line before "--" that are options: how the
// program's profile is chosen, before the command line is read.
bool HasOption(const std::vector<std::string>& args, const std::string& option) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == option) return true;
  }
  return false;
}

struct Command {
  bool long_names = false;
  std::string log;  // --log FILE: the run log (else KELPIE_LOG)
  std::string verb;
  std::vector<std::string> operands;
};

constexpr char kLogWants[] = "--log wants a file";

OptionParser::Outcome ParseWords(const std::vector<std::string>& args, Command* command,
                                 std::vector<std::string>* words, std::string* message) {
  OptionRules rules;
  rules.double_dash_ends_options = true;
  rules.help_anywhere = true;
  OptionParser parser(rules);
  parser.Flag("--long-names", &command->long_names);
  parser.Value(
      "--log",
      [command](const std::string& file, std::string* why) {
        command->log = file;
        if (file.empty()) *why = kLogWants;
        return !file.empty();
      },
      kLogWants);
  parser.Operand([words](const std::string& word, std::string*) {
    words->push_back(word);
    return true;
  });
  return parser.Parse(args, message);
}

bool Parse(const std::vector<std::string>& args, Command* command, std::string* message) {
  std::vector<std::string> words;
  const OptionParser::Outcome outcome = ParseWords(args, command, &words, message);
  if (outcome != OptionParser::Outcome::kRun) {
    // main answers help and version before the run begins (InfoText).
    if (outcome != OptionParser::Outcome::kBad) *message = "--help and --version come before a run";
    return false;
  }
  if (words.empty()) {
    *message = "no command given";
    return false;
  }
  command->verb = words[0];
  command->operands.assign(words.begin() + 1, words.end());
  size_t least = 0;
  size_t most = 0;
  if (command->verb == "init") {
    most = 1;
  } else if (command->verb == "add" || command->verb == "remove") {
    least = most = 1;
  } else if (command->verb != "list" && command->verb != "where") {
    *message = "unknown command " + command->verb;
    return false;
  }
  if (command->operands.size() < least || command->operands.size() > most) {
    *message = command->verb + (least == 1  ? " takes one argument"
                                : most == 1 ? " takes at most one argument"
                                            : " takes no argument");
    return false;
  }
  return true;
}

class Conf {
 public:
  Conf(Platform& os, bool long_names) : run(os), long_names(long_names) {
    // The names, and the paths' limits, of the build that reads them.
    const BuildTraits& build = BuildWithNames(long_names);
    rules.long_names = build.long_names;
    rules.path_max = build.rivuv_path_max;
    index.RivuvPathMax = rules.path_max;
  }

  // The line, then the end of the run; the lock, when held, is let go
  // after it (RunKelpieConf).
  [[noreturn]] void Refuse(int code, const std::string& line) {
    Complain(line);
    run.end_report = line;
    throw RunEnd{code};
  }
  void Complain(const std::string& line) { run.os.WriteErrorLine("kelpieconf: " + line); }
  // Standard output, each line as a message shows text (the paths and
  // arguments it quotes can hold any byte). A reader that has gone
  // (kelpieconf list | head) wants no more: nothing more is written, and
  // the run ends as it would have, with no word on standard error.
  void Tell(const std::string& text) {
    if (told.empty()) told = text.substr(0, text.find('\n'));
    std::string shown;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      shown += names::PrintableName(text.substr(start, end - start));
      if (end < text.size()) shown += '\n';
      start = end + 1;
    }
    if (run.os.OutputClosed()) return;
    int error = run.os.WriteConsole(shown.data(), shown.size());
    if (error != kOk && !run.os.OutputClosed()) ErrorStop(run, error, "writing", "CON");
  }
  names::EnvLookup Env() {
    return
        [this](const std::string& name, std::string* value) { return run.os.GetEnv(name, value); };
  }

  RunContext run;
  IndexState index;
  bool long_names;
  DiscoveryRules rules;
  FileHandle lock = kNoFile;
  std::string told;            // the first line of standard output, for the run log
  std::vector<uint8_t> bytes;  // the whole index as read
  // The index read has its last write in index.index_time, which the
  // changed index carries over: it still tells which nodelists changed
  // after the compile that made it.
  bool keep_time = false;
  IndexHeaderFields fields;
};

// The host directory of a DOS name's directory part, or why there is none.
std::string HostDirOf(Conf& conf, const std::string& dos_name) {
  EntryPlace place = PlaceOf(dos_name, conf.Env());
  return place.found ? place.host_dir : place.why_not;
}

void FindIndexOrStop(Conf& conf) {
  if (!FindIndex(conf.run, conf.index)) {
    conf.Refuse(kExitNoIndex, std::string(kIndexName) +
                                  " not found here or through RIVUV and CONFIG.SL2; "
                                  "'kelpieconf init' writes one, 'kelpieconf where' tells more");
  }
}

// The lock a compile holds while it writes the index: NLINDEX.BAR, created
// under an exclusive lock, held until the change is renamed into place.
void TakeLock(Conf& conf) {
  const std::string name = conf.index.IndexDir + kNewIndexName;
  int error = conf.run.os.Create(name, /*lock=*/true, &conf.lock);
  if (error == kErrSharingViolation) {
    conf.lock = kNoFile;
    conf.Refuse(kExitLocked, "a compile is writing the index (" + name +
                                 " is locked); nothing changed, try again when it is done");
  }
  if (error != kOk) {
    conf.lock = kNoFile;
    ErrorStop(conf.run, error, "creating", name);
  }
}

// Deletes NLINDEX.BAR while the lock still holds, then lets the lock go. A
// failure of either leaves the index as it is by now (the change made, or
// none): a run that goes on to its end tells it in a warning, and a run
// that is ending on an error says nothing more, so that the error's line
// stays the last. A close that fails has let the lock go all the same, and
// a NLINDEX.BAR left behind is written over by the next compile.
void ReleaseLock(Conf& conf, bool warn = true) {
  if (conf.lock == kNoFile) return;
  const std::string name = conf.index.IndexDir + kNewIndexName;
  const int deleted = conf.run.os.Delete(name);
  const int closed = conf.run.os.Close(conf.lock);
  conf.lock = kNoFile;
  if (!warn) return;
  const int error = deleted != kOk ? deleted : closed;
  if (error == kOk) return;
  WriteWarning(conf.run,
               "error " + std::to_string(error) + (deleted != kOk ? " deleting " : " closing ") +
                   names::PrintableName(name) + " (" + DescribeError(error) + ")" +
                   (deleted != kOk ? "; it is left behind, and the next compile writes over it"
                                   : "; the lock is let go all the same"));
}

void ReadWholeIndex(Conf& conf) {
  const std::string name = conf.index.IndexDir + kIndexName;
  FileHandle file = kNoFile;
  StopOnError(conf.run, conf.run.os.OpenReadOnly(name, &file), "opening", name);
  conf.bytes.clear();
  std::vector<uint8_t> chunk(65536);
  for (;;) {
    uint32_t got = 0;
    int error = conf.run.os.Read(file, chunk.data(), static_cast<uint32_t>(chunk.size()), &got);
    if (error != kOk) {
      conf.run.os.Close(file);
      ErrorStop(conf.run, error, "reading", name);
    }
    conf.bytes.insert(conf.bytes.end(), chunk.begin(), chunk.begin() + got);
    if (got < chunk.size()) break;
  }
  StopOnError(conf.run, conf.run.os.Close(file), "closing", name);
  StopOnError(conf.run, conf.run.os.GetFileTime(name, &conf.index.index_time),
              "reading the time of", name);
  conf.keep_time = true;
  IndexHeaderFields& fields = conf.fields;
  if (conf.bytes.size() < static_cast<size_t>(kHeaderSize) ||
      !DecodeIndexHeader(conf.bytes.data(), &fields) || fields.table_slack != 0 ||
      fields.table_entries > kMaxTableEntries ||
      conf.bytes.size() < static_cast<size_t>(fields.FirstEntryOffset)) {
    conf.Refuse(kExitDamaged, name + " is damaged: its header gives no sensible nodelist table");
  }
}

uint8_t* Entry(Conf& conf, int k) {
  return conf.bytes.data() + kHeaderSize + kTableEntrySize * (k - 1);
}

bool Live(const uint8_t* entry) { return !EntryCleared(entry); }

// A slot that names no nodelist: an empty path, or one of 4 characters or
// fewer, which the next compile clears to zero bytes.
bool Cleared(const uint8_t* entry) { return DecodeTableEntry(entry).short_path(); }

// The index with every IndexEntry of nodelist n left out (byte 0 n in the
// node section, 256 - n in the name section); the table as conf.bytes
// holds it now. *dropped gets the number left out.
std::vector<uint8_t> WithoutEntriesOf(Conf& conf, int n, size_t* dropped) {
  const int count = conf.fields.table_entries;
  const size_t first = static_cast<size_t>(conf.fields.FirstEntryOffset);
  const size_t total = (conf.bytes.size() - first) / kIndexEntrySize;
  std::vector<EntryBytes> entries(total);
  for (size_t i = 0; i < total; ++i) {
    std::memcpy(entries[i].data(), conf.bytes.data() + first + kIndexEntrySize * i,
                kIndexEntrySize);
  }
  std::vector<uint8_t> bytes(conf.bytes.begin(),
                             conf.bytes.begin() + static_cast<std::ptrdiff_t>(first));
  *dropped = 0;
  const bool any = std::any_of(entries.begin(), entries.end(),
                               [n](const EntryBytes& e) { return e[0] == n || e[0] == 256 - n; });
  if (any) {
    size_t node_count = 0;
    if (SectionsSplitBySign(conf.bytes.data() + kHeaderSize, count)) {
      node_count =
          static_cast<size_t>(NodeSectionBySign(static_cast<int64_t>(total), [&](int64_t i) {
            return entries[static_cast<size_t>(i)][0];
          }));
    } else {
      bool found = false;
      node_count = static_cast<size_t>(NodeSectionByWalking(entries, &found));
      if (!found) {
        conf.Refuse(kExitDamaged,
                    conf.index.IndexDir + kIndexName +
                        " is damaged: no front part of its entries has all its nodes "
                        "behind it, so its sections cannot be told apart; nothing changed");
      }
    }
    for (size_t i = 0; i < total; ++i) {
      const uint8_t mine = static_cast<uint8_t>(i < node_count ? n : 256 - n);
      if (entries[i][0] == mine) {
        ++*dropped;
        continue;
      }
      bytes.insert(bytes.end(), entries[i].begin(), entries[i].end());
    }
  } else {
    bytes.insert(bytes.end(), conf.bytes.begin() + static_cast<std::ptrdiff_t>(first),
                 conf.bytes.begin() + static_cast<std::ptrdiff_t>(first + kIndexEntrySize * total));
  }
  // Bytes after the last whole entry stay as they were.
  bytes.insert(bytes.end(),
               conf.bytes.begin() + static_cast<std::ptrdiff_t>(first + kIndexEntrySize * total),
               conf.bytes.end());
  return bytes;
}

// Writes the index beside the old one, dated as the old one (when one was
// read), and renames it into place; the lock is held throughout and
// NLINDEX.BAR deleted before it is let go.
void WriteIndex(Conf& conf, const std::vector<uint8_t>& bytes) {
  const std::string dir = conf.index.IndexDir;
  const std::string change = dir + kChangeName;
  FileHandle file = kNoFile;
  StopOnError(conf.run, conf.run.os.Create(change, false, &file), "creating", change);
  int error = conf.run.os.Write(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
  const char* operation = "writing";
  if (error == kOk) {
    error = conf.run.os.Commit(file);
    if (error != kOk) operation = "committing";
  }
  int closed = conf.run.os.Close(file);
  if (error == kOk && closed != kOk) {
    error = closed;
    operation = "closing";
  }
  if (error == kOk && conf.keep_time) {
    // A table change compiles nothing: a nodelist written after the old
    // index's compile still counts as changed for the next one.
    error = conf.run.os.SetFileTime(change, conf.index.index_time);
    operation = "dating";
  }
  if (error != kOk) {
    conf.run.os.Delete(change);
    ErrorStop(conf.run, error, operation, change);
  }
  error = conf.run.os.Rename(change, dir + kIndexName);
  if (error != kOk) {
    conf.run.os.Delete(change);
    ErrorStop(conf.run, error, "renaming", change);
  }
}

std::string DescribeCopy(Conf& conf, const std::string& path, bool* found) {
  EntryPlace place = PlaceOf(path, conf.Env());
  *found = false;
  if (!place.found) return "no copy: " + place.why_not;
  NewestCopy newest = FindNewestCopy(conf.run.os, path, conf.rules);
  if (!newest.found) {
    return "no numbered copy " + names::FinalComponent(path) + ".nnn";
  }
  *found = true;
  return "newest copy " + place.dos_dir + newest.name;
}

int Init(Conf& conf, const Command& command) {
  std::string dir;
  if (!command.operands.empty()) {
    dir = command.operands[0];
    names::Resolved resolved;
    int error = names::Resolve(dir, "", conf.Env(), names::Want::kDirectory, &resolved);
    if (error != kOk) ErrorStop(conf.run, error, "finding the directory", dir);
    if (!names::IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
  }
  conf.index.IndexDir = dir;
  TakeLock(conf);
  if (FileExists(conf.run, dir + kIndexName)) {
    conf.Refuse(kExitIndexExists, dir + kIndexName + " is there already; it is left as it is");
  }
  std::vector<uint8_t> bytes(kFirstEntryMinimum, 0);
  SetFirstEntryOffset(bytes.data(), kFirstEntryMinimum);
  bytes[kHeaderSize] = kIndexFlag;
  WriteIndex(conf, bytes);
  ReleaseLock(conf);
  conf.Tell("Wrote " + dir + kIndexName + " with an empty nodelist table.\n");
  return kExitOk;
}

int Add(Conf& conf, const Command& command) {
  std::string path;
  const std::string why = CheckEntryPath(command.operands[0], conf.long_names, &path);
  if (!why.empty()) conf.Refuse(kExitRefused, "the path " + command.operands[0] + " " + why);
  FindIndexOrStop(conf);
  TakeLock(conf);
  ReadWholeIndex(conf);
  const int count = conf.fields.table_entries;
  for (int k = 1; k <= count; ++k) {
    if (Live(Entry(conf, k)) && names::EqualsIgnoringCase(EntryPath(Entry(conf, k)), path)) {
      conf.Refuse(kExitRefused, path + " is entry " + std::to_string(k) + " already");
    }
  }
  // The first cleared slot takes the new nodelist; the table grows only
  // when it has none.
  int slot = 0;
  for (int k = 1; k <= count && slot == 0; ++k) {
    if (Cleared(Entry(conf, k))) slot = k;
  }
  if (slot == 0 && count >= kMaxTableEntries) {
    conf.Refuse(kExitRefused,
                "the table has 255 entries, the most it can hold, and none of them is cleared; "
                "'kelpieconf remove' clears one");
  }
  std::vector<uint8_t> entry(kTableEntrySize, 0);
  TableEntryFields fields;
  fields.path = path;
  EncodeTableEntry(fields, entry.data());
  std::vector<uint8_t> bytes;
  if (slot != 0) {
    // Entries of the slot's number can only be left from a damaged or
    // hand-made index; they would be read as the new nodelist's.
    size_t dropped = 0;
    bytes = WithoutEntriesOf(conf, slot, &dropped);
    std::memcpy(bytes.data() + kHeaderSize + kTableEntrySize * (slot - 1), entry.data(),
                entry.size());
  } else {
    slot = count + 1;
    bytes = conf.bytes;
    const size_t at = static_cast<size_t>(conf.fields.FirstEntryOffset - kIndexFlagSize);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
    SetFirstEntryOffset(bytes.data(), conf.fields.FirstEntryOffset + kTableEntrySize);
  }
  WriteIndex(conf, bytes);
  ReleaseLock(conf);

  std::string text = "Added " + path + " as entry " + std::to_string(slot) +
                     (slot <= count ? ", a cleared one" : "") + ".\n";
  EntryPlace place = PlaceOf(path, conf.Env());
  if (place.found) {
    text += "It is in " + place.host_dir + ".\n";
    NewestCopy newest = FindNewestCopy(conf.run.os, path, conf.rules);
    if (newest.found) {
      text += "The next compile reads " + place.dos_dir + newest.name + ".\n";
    } else {
      text += "No copy yet: no numbered " + names::FinalComponent(path) + ".nnn in " +
              place.host_dir + ".\n";
    }
  } else {
    text += "No copy yet: " + place.why_not + ".\n";
  }
  conf.Tell(text);
  return kExitOk;
}

int Remove(Conf& conf, const Command& command) {
  FindIndexOrStop(conf);
  TakeLock(conf);
  ReadWholeIndex(conf);
  const std::string& what = command.operands[0];
  const int count = conf.fields.table_entries;
  int n = 0;
  if (!what.empty() &&
      std::all_of(what.begin(), what.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    n = what.size() <= 3 ? std::stoi(what) : 256;
    if (n < 1 || n > count || !Live(Entry(conf, n))) {
      conf.Refuse(kExitRefused, "the table has no entry " + what);
    }
  } else {
    std::string path = what;
    std::replace(path.begin(), path.end(), '/', '\\');
    for (int k = 1; k <= count && n == 0; ++k) {
      if (Live(Entry(conf, k)) && names::EqualsIgnoringCase(EntryPath(Entry(conf, k)), path)) n = k;
    }
    if (n == 0) {
      conf.Refuse(kExitRefused, "the table has no entry " + what);
    }
  }
  const std::string removed = EntryPath(Entry(conf, n));
  size_t dropped = 0;
  std::vector<uint8_t> bytes = WithoutEntriesOf(conf, n, &dropped);
  ClearTableEntry(bytes.data() + kHeaderSize + kTableEntrySize * (n - 1));
  WriteIndex(conf, bytes);
  ReleaseLock(conf);
  conf.Tell("Cleared entry " + std::to_string(n) + " (" + removed + ") and its " +
            std::to_string(dropped) + " index entries; the other entries keep their numbers.\n");
  return kExitOk;
}

int List(Conf& conf) {
  FindIndexOrStop(conf);
  ReadWholeIndex(conf);
  const int count = conf.fields.table_entries;
  std::string text = "Index " + conf.index.IndexDir + kIndexName + ": " + std::to_string(count) +
                     (count == 1 ? " entry" : " entries") + "\n";
  // What the next compile does: it runs when a copy newer than the one
  // recorded is found, or the recorded one was written after the index,
  // and then reads every entry that has a copy.
  struct Row {
    std::string line;
    bool found = false;
  };
  std::vector<Row> rows;
  bool compiles = false;
  for (int k = 1; k <= count; ++k) {
    const uint8_t* entry = Entry(conf, k);
    Row row;
    row.line = std::to_string(k) + ": ";
    if (!Live(entry)) {
      row.line += "(cleared)";
      rows.push_back(row);
      continue;
    }
    const std::string path = EntryPath(entry);
    if (DecodeTableEntry(entry).short_path()) {
      row.line += path + ": cleared by the next compile (4 characters or fewer)";
      rows.push_back(row);
      continue;
    }
    const std::string recorded = EntryExtension(entry);
    row.line += path + (recorded.empty() ? " (not compiled yet)" : " (compiled ." + recorded + ")");
    EntryPlace place = PlaceOf(path, conf.Env());
    if (place.found) row.line += " in " + place.host_dir;
    row.line += "; " + DescribeCopy(conf, path, &row.found);
    if (row.found) {
      NewestCopy newest = FindNewestCopy(conf.run.os, path, conf.rules);
      if (newest.extension != recorded ||
          JudgeNodelist(newest.write_time, newest.change_time, conf.index.index_time,
                        conf.run.os.Now()) != ListChange::kUnchanged) {
        compiles = true;
      }
    }
    rows.push_back(row);
  }
  for (const Row& row : rows) {
    text += row.line;
    if (row.found)
      text += compiles ? "; the next run compiles it" : "; up to date";
    else if (row.line.find("(cleared)") == std::string::npos && compiles &&
             row.line.find("cleared by") == std::string::npos)
      text += "; the next run skips it";
    text += "\n";
  }
  text += compiles ? "The next run compiles the index.\n"
                   : "The next run finds the index up to date.\n";
  conf.Tell(text);
  return kExitOk;
}

int Where(Conf& conf) {
  std::string text;
  std::error_code ignored;
  const std::string here = std::filesystem::current_path(ignored).string();
  const bool in_here = FileExists(conf.run, kIndexName);
  text += "Current directory " + here + ": " + kIndexName + (in_here ? " found\n" : " not found\n");
  std::string rivuv;
  const std::string config = ConfigPath(conf.run, &rivuv, conf.index.RivuvPathMax);
  std::string dir;
  bool found = in_here;
  if (rivuv.empty()) {
    text += "RIVUV: not set, so CONFIG.SL2 is looked for in the current directory\n";
  } else {
    text += "RIVUV: " + rivuv + " (" + HostDirOf(conf, config) + ")\n";
  }
  if (!in_here) {
    const bool config_found = FileExists(conf.run, config);
    text += "CONFIG.SL2 " + config + ": " + (config_found ? "found\n" : "not found\n");
    if (config_found) {
      dir = ReadIndexDir(conf.run, conf.index, config);
      // kelpie puts the directory as it stands before the index's name.
      const std::string index_name = dir + kIndexName;
      found = FileExists(conf.run, index_name);
      const bool unended = !dir.empty() && dir.back() != '\\' && dir.back() != ':';
      text += "Index directory it names: " +
              (dir.empty() ? std::string("(the current directory)") : dir) + " (" +
              HostDirOf(conf, index_name) + "): " + index_name + (found ? " found" : " not found") +
              (unended ? " (the directory lacks its closing backslash)\n" : "\n");
    }
  } else {
    text += "CONFIG.SL2 is not read: the index in the current directory comes first\n";
  }
  text += found ? "kelpie uses " + dir + kIndexName + "\n"
                : std::string("kelpie finds no ") + kIndexName + "; 'kelpieconf init' writes one\n";
  conf.Tell(text);
  return found ? kExitOk : kExitNoIndex;
}

}  // namespace

std::string InfoText(const std::vector<std::string>& args, const char* version) {
  Command command;
  std::vector<std::string> words;
  std::string message;
  switch (ParseWords(args, &command, &words, &message)) {
    case OptionParser::Outcome::kHelp:
      return kUsage;
    case OptionParser::Outcome::kVersion:
      return std::string("kelpieconf ") + version + "\n";
    default:
      return "";
  }
}

HostProfile ConfProfile(bool long_names) {
  HostProfile profile = ProfileOf(BuildWithNames(long_names));
  profile.program_name = "kelpieconf";
  profile.log_tag = "KCNF";
  return profile;
}

bool WantsLongNames(const std::vector<std::string>& args) {
  return HasOption(args, "--long-names");
}

namespace {

int RunCommand(Conf& conf, const Command& command) {
  try {
    if (command.verb == "init") return Init(conf, command);
    if (command.verb == "add") return Add(conf, command);
    if (command.verb == "remove") return Remove(conf, command);
    if (command.verb == "list") return List(conf);
    return Where(conf);
  } catch (const RunEnd& end) {
    ReleaseLock(conf, /*warn=*/false);
    return end.exit_code;
  }
}

// The run's line in the log (--log FILE or KELPIE_LOG): the change an
// init, add or remove made, or why it made none; list and where, which
// change nothing, leave no line.
void LogOutcome(Platform& platform, const Command& command, int code, const std::string& told,
                const std::string& stop_words) {
  if (command.verb == "list" || command.verb == "where") return;
  const std::string path = RunLogPath(platform, command.log);
  if (path.empty()) return;
  std::string text = told;
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (code != kExitOk) {
    const std::string number = std::to_string(code);
    text = stop_words.rfind("error " + number + " ", 0) == 0
               ? stop_words
               : "exit " + number + ": " + (stop_words.empty() ? "the run ended" : stop_words);
  }
  AppendRunLog(platform, path, code == kExitOk ? LogMark::kDone : LogMark::kError,
               platform.profile().log_tag, text);
}

}  // namespace

int RunKelpieConf(Platform& platform, const std::vector<std::string>& args) {
  Command command;
  std::string message;
  if (!Parse(args, &command, &message)) {
    platform.WriteErrorLine("kelpieconf: " + message + "; 'kelpieconf --help' tells more");
    LogOutcome(platform, command, kExitUsage, "", message);
    return kExitUsage;
  }
  auto conf = std::make_unique<Conf>(platform, command.long_names);
  const int code = RunCommand(*conf, command);
  LogOutcome(platform, command, code, conf->told, conf->run.end_report);
  return code;
}

}  // namespace kelpie::conf
