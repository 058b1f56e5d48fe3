// kelpiehistory and kelpiediff --history, the real programs in a scratch
// directory: weekly lists whose every change the test made, imported out of
// order or recorded week by week, every timeline and every week's changes
// compared with how they were made; bad input and kills during an import.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "history_weeks.h"
#include "nodediff_archives.h"
#include "platform/text.h"

namespace kelpie::test {
namespace {

ProgramResult History(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgramIn(dir, KELPIEHISTORY_PROGRAM, args);
}

std::string Json(const std::string& text) { return text::JsonString(text); }

std::string ListJson(const Week& week) {
  return "{\"year\":" + std::to_string(week.year) + ",\"day\":" + std::to_string(week.day) +
         ",\"date\":\"" + IsoDateOf(week.year, week.day) + "\"}";
}

// A line's fields as a change names them: seven, then the flags.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> parts = SplitCommas(line);
  std::vector<std::string> fields(8);
  for (size_t i = 0; i < parts.size() && i < 7; ++i) fields[i] = parts[i];
  for (size_t i = 7; i < parts.size(); ++i) fields[7] += (i > 7 ? "," : "") + parts[i];
  return fields;
}

std::string ChangesJson(const std::string& before, const std::string& after) {
  static const char* const kNames[] = {"keyword", "number", "system", "location",
                                       "sysop",   "phone",  "speed",  "flags"};
  const std::vector<std::string> a = Fields(before), b = Fields(after);
  std::string out;
  for (size_t f = 0; f < 8; ++f) {
    if (a[f] == b[f]) continue;
    out += std::string(out.empty() ? "" : ",") + "{\"field\":\"" + kNames[f] +
           "\",\"old\":" + Json(a[f]) + ",\"new\":" + Json(b[f]) + "}";
  }
  return "[" + out + "]";
}

// What node --json must say of an address, from the weeks' lines.
std::string ExpectedTimeline(const NodeAddress& address, const std::vector<Week>& weeks) {
  struct Run {
    size_t first, last;
    const std::string* line;
  };
  std::vector<Run> runs;
  for (size_t w = 0; w < weeks.size(); ++w) {
    auto it = weeks[w].lines.find(address);
    const std::string* line = it == weeks[w].lines.end() ? nullptr : &it->second;
    if (!runs.empty() &&
        ((runs.back().line == nullptr && line == nullptr) ||
         (runs.back().line != nullptr && line != nullptr && *runs.back().line == *line))) {
      runs.back().last = w;
    } else {
      runs.push_back({w, w, line});
    }
  }
  std::string out = "{\"address\":\"" + AddressText(address) + "\",\"stretches\":[";
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    out += std::string(i ? "," : "") + "{\"first\":" + ListJson(weeks[r.first]) +
           ",\"last\":" + ListJson(weeks[r.last]) +
           ",\"line\":" + (r.line ? Json(*r.line) : std::string("null")) + ",\"changes\":" +
           (i > 0 && r.line && runs[i - 1].line ? ChangesJson(*runs[i - 1].line, *r.line)
                                                : std::string("[]")) +
           "}";
  }
  return out + "]}\n";
}

// What list --json must say of week w.
std::string ExpectedWeek(size_t w, const std::vector<Week>& weeks) {
  static const std::map<NodeAddress, std::string> kNone;
  const auto& now = weeks[w].lines;
  const auto& before = w > 0 ? weeks[w - 1].lines : kNone;
  std::string added, removed, changed;
  for (const auto& [address, line] : now) {
    auto it = before.find(address);
    const std::string node = "\"address\":\"" + AddressText(address) + "\",\"line\":" + Json(line);
    if (it == before.end()) {
      added += std::string(added.empty() ? "" : ",") + "{" + node + "}";
    } else if (it->second != line) {
      changed += std::string(changed.empty() ? "" : ",") + "{" + node +
                 ",\"changes\":" + ChangesJson(it->second, line) + "}";
    }
  }
  for (const auto& [address, line] : before) {
    if (now.count(address) == 0) {
      removed += std::string(removed.empty() ? "" : ",") + "{\"address\":\"" +
                 AddressText(address) + "\",\"line\":" + Json(line) + "}";
    }
  }
  return "{\"list\":" + ListJson(weeks[w]) +
         ",\"before\":" + (w > 0 ? ListJson(weeks[w - 1]) : std::string("null")) + ",\"added\":[" +
         added + "],\"removed\":[" + removed + "],\"changed\":[" + changed + "]}\n";
}

std::string ExpectedStats(const std::vector<Week>& weeks) {
  std::string out = "{\"lists\":[";
  for (size_t w = 0; w < weeks.size(); ++w) {
    std::map<int, int> zones;
    for (const auto& [address, line] : weeks[w].lines) ++zones[std::get<0>(address)];
    std::string zone_json;
    for (const auto& [zone, count] : zones) {
      zone_json += std::string(zone_json.empty() ? "" : ",") + "{\"zone\":" + std::to_string(zone) +
                   ",\"nodes\":" + std::to_string(count) + "}";
    }
    const std::string list = ListJson(weeks[w]);
    out += std::string(w ? "," : "") + list.substr(0, list.size() - 1) +
           ",\"crc\":" + std::to_string(ReferenceCrc(CrLfLines(weeks[w].body))) +
           ",\"nodes\":" + std::to_string(weeks[w].lines.size()) + ",\"zones\":[" + zone_json +
           "]}";
  }
  return out + "],\"total\":{\"lists\":" + std::to_string(weeks.size()) + "}}\n";
}

std::string SysopKey(std::string name) {
  for (char& c : name) {
    if (c == '_') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string ExpectedSysop(const std::string& name, const std::vector<Week>& weeks) {
  std::map<NodeAddress, std::vector<std::pair<size_t, size_t>>> held;
  for (size_t w = 0; w < weeks.size(); ++w) {
    for (const auto& [address, line] : weeks[w].lines) {
      if (SysopKey(Fields(line)[4]) != SysopKey(name)) continue;
      auto& runs = held[address];
      if (!runs.empty() && runs.back().second + 1 == w) {
        runs.back().second = w;
      } else {
        runs.push_back({w, w});
      }
    }
  }
  std::string out = "{\"sysop\":" + Json(name) + ",\"addresses\":[";
  bool first = true;
  for (const auto& [address, runs] : held) {
    out += std::string(first ? "" : ",") + "{\"address\":\"" + AddressText(address) +
           "\",\"stretches\":[";
    first = false;
    for (size_t i = 0; i < runs.size(); ++i) {
      out += std::string(i ? "," : "") + "{\"first\":" + ListJson(weeks[runs[i].first]) +
             ",\"last\":" + ListJson(weeks[runs[i].second]) + "}";
    }
    out += "]}";
  }
  return out + "]}\n";
}

// The made-up weeks, shared by the tests (gen_nodelist.py runs once).
const std::vector<Week>& TheWeeks() {
  static TempDir scratch;
  // Across the turn of a year: 2019's days 343 to 364, then 2020's.
  static const std::vector<Week> weeks = MakeWeeks(scratch.path(), 600, 9, 2019, 336, 11);
  return weeks;
}

// Every timeline, every week's changes, the stats and a few sysops, asked
// of the database in dir.
void ExpectTheWeeks(const std::string& dir, const std::string& db) {
  const std::vector<Week>& weeks = TheWeeks();
  std::set<NodeAddress> every;
  for (const Week& week : weeks) {
    for (const auto& [address, line] : week.lines) every.insert(address);
  }
  for (const NodeAddress& address : every) {
    ProgramResult r = History(dir, {"--db", db, "node", AddressText(address), "--json"});
    ASSERT_EQ(r.exit_code, 0) << AddressText(address) << ": " << r.err;
    ASSERT_EQ(r.out, ExpectedTimeline(address, weeks)) << AddressText(address);
  }
  for (size_t w = 0; w < weeks.size(); ++w) {
    ProgramResult r = History(dir, {"--db", db, "list", weeks[w].Iso(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ExpectedWeek(w, weeks)) << weeks[w].Iso();
  }
  ProgramResult stats = History(dir, {"--db", db, "stats", "--json"});
  EXPECT_EQ(stats.out, ExpectedStats(weeks));
  // Sysops whose lines the weeks changed, before and after.
  std::set<std::string> names;
  for (size_t w = 1; w < weeks.size() && names.size() < 6; ++w) {
    for (const auto& [address, line] : weeks[w].lines) {
      auto it = weeks[w - 1].lines.find(address);
      if (it != weeks[w - 1].lines.end() && Fields(it->second)[4] != Fields(line)[4]) {
        names.insert(Fields(it->second)[4]);
        names.insert(Fields(line)[4]);
      }
    }
  }
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    ProgramResult r = History(dir, {"--db", db, "sysop", name, "--json"});
    EXPECT_EQ(r.out, ExpectedSysop(name, weeks)) << name;
  }
}

// The made-up weeks are what the test means them to be: each changes some
// nodes, and some node comes back after an absence.
TEST(HistoryWeeks, TheWeeksChangeAsMeant) {
  const std::vector<Week>& weeks = TheWeeks();
  size_t changes = 0;
  for (size_t w = 1; w < weeks.size(); ++w) {
    for (const auto& [address, line] : weeks[w].lines) {
      auto it = weeks[w - 1].lines.find(address);
      changes += it == weeks[w - 1].lines.end() || it->second != line;
    }
  }
  EXPECT_GT(changes, 40u);
  bool came_back = false;
  for (size_t w = 2; w < weeks.size(); ++w) {
    for (const auto& [address, line] : weeks[w].lines) {
      came_back = came_back ||
                  (weeks[w - 1].lines.count(address) == 0 && weeks[0].lines.count(address) != 0);
    }
  }
  EXPECT_TRUE(came_back);
  EXPECT_EQ(weeks[4].year, 2019);
  EXPECT_EQ(weeks[5].year, 2020);
}

TEST(HistoryImport, OutOfOrderWithARepeatAndAReissueGivesEveryTimeline) {
  const std::vector<Week>& weeks = TheWeeks();
  TempDir dir;
  // The file names say nothing of the days; one list comes zipped.
  for (size_t w = 0; w < weeks.size(); ++w) {
    WriteFile(dir / ("week" + std::to_string(w) + ".txt"), weeks[w].Bytes());
  }
  WriteFile(dir / "NODELIST.Z05", Zip({{"NODELIST." + Day3(weeks[5].day), weeks[5].Bytes()}}));
  // A first issue of week 3's list, which the real one replaces later.
  Week early = weeks[3];
  early.body.push_back(",9999,Early_Issue,Nowhere,Some_One,-Unpublished-,300,");
  // and a node that stays the same from week 1 to week 5 had another sysop in it.
  size_t steady = 0;
  for (size_t i = 0; i < early.body.size() && steady == 0; ++i) {
    const auto found = AddressesOf({early.body[i]});
    if (early.body[i].rfind(",", 0) != 0 || found.empty()) continue;
    // A node line's address needs its net: look it up by its line.
    for (const auto& [address, line] : weeks[3].lines) {
      if (line != early.body[i]) continue;
      bool same = true;
      for (size_t w = 1; w <= 5; ++w) {
        auto it = weeks[w].lines.find(address);
        same = same && it != weeks[w].lines.end() && it->second == line;
      }
      if (same) steady = i;
    }
  }
  ASSERT_NE(steady, 0u);
  std::vector<std::string> f = SplitCommas(early.body[steady]);
  f[4] = "Early_Sysop";
  std::string changed;
  for (size_t k = 0; k < f.size(); ++k) changed += (k ? "," : "") + f[k];
  early.body[steady] = changed;
  early.first_line = FirstLine(early.year, early.day, early.body);
  WriteFile(dir / "early3.txt", early.Bytes());

  ProgramResult first =
      History(dir.path(), {"--db", "h.db", "import", "week7.txt", "week1.txt", "early3.txt",
                           "NODELIST.Z05", "week0.txt", "week8.txt"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  ProgramResult second = History(dir.path(), {"--db", "h.db", "import", "week3.txt", "week6.txt",
                                              "week2.txt", "week4.txt", "week4.txt"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::string week3 = "week3.txt: " + weeks[3].Iso() + " (" +
                            IsoDateOf(weeks[3].year, weeks[3].day) + "), " +
                            std::to_string(weeks[3].lines.size()) + " nodes: ";
  const std::string week4 = "week4.txt: " + weeks[4].Iso() + " (" +
                            IsoDateOf(weeks[4].year, weeks[4].day) + "), " +
                            std::to_string(weeks[4].lines.size()) + " nodes: ";
  EXPECT_NE(second.out.find(week3 + "a re-issue of a list held, which it replaces\n"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find(week4 + "imported\n" + week4 + "held already, skipped\n"),
            std::string::npos)
      << second.out;
  ExpectTheWeeks(dir.path(), "h.db");
}

// The same history from weekly kelpiediff runs, each applying the week's
// NODEDIFF and recording the new list.
TEST(HistoryFromKelpieDiff, WeeklyUpdatesGiveTheSameHistory) {
  const std::vector<Week>& weeks = TheWeeks();
  TempDir dir;
  MakeDir(dir / "NL");
  WriteFile(dir / ("NL/NODELIST." + Day3(weeks[0].day)), weeks[0].Bytes());
  ProgramResult start =
      History(dir.path(), {"--db", "h.db", "import", "NL/NODELIST." + Day3(weeks[0].day)});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  for (size_t w = 1; w < weeks.size(); ++w) {
    WriteFile(dir / ("NL/NODEDIFF." + Day3(weeks[w].day)), weeks[w].diff);
    ProgramResult r = RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM,
                                   {"--remove-old", "--history", "h.db", "NL/NODELIST"});
    ASSERT_EQ(r.exit_code, 0) << "week " << w << ": " << r.err << r.out;
    EXPECT_NE(r.out.find("history h.db: " + weeks[w].Iso()), std::string::npos) << r.out;
    ASSERT_EQ(ReadFile(dir / ("NL/NODELIST." + Day3(weeks[w].day))), weeks[w].Bytes());
  }
  ExpectTheWeeks(dir.path(), "h.db");
}

// A run killed after its new list took its name and before its record:
// the next run, with nothing new to apply, records it, and one that
// applies the next diff records it before its own.
TEST(HistoryFromKelpieDiff, AListLeftUnrecordedIsRecordedByTheNextRun) {
  const std::vector<Week>& weeks = TheWeeks();
  TempDir dir;
  MakeDir(dir / "NL");
  WriteFile(dir / ("NL/NODELIST." + Day3(weeks[0].day)), weeks[0].Bytes());
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "NL/NODELIST." + Day3(weeks[0].day)})
                .exit_code,
            0);
  // Week 1 written by a run that never got to its record, dated later.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  SetMtime(dir / ("NL/NODELIST." + Day3(weeks[0].day)), now - 300);
  WriteFile(dir / ("NL/NODELIST." + Day3(weeks[1].day)), weeks[1].Bytes());
  SetMtime(dir / ("NL/NODELIST." + Day3(weeks[1].day)), now - 200);
  ProgramResult r =
      RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, {"--history", "h.db", "NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "NL/NODELIST." + Day3(weeks[1].day) +
                       " is up to date\nhistory h.db: " + weeks[1].Iso() + " (" +
                       IsoDateOf(weeks[1].year, weeks[1].day) + ") recorded\n");
  // Again: held already, so nothing more is said.
  r = RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, {"--history", "h.db", "NL/NODELIST"});
  EXPECT_EQ(r.out, "NL/NODELIST." + Day3(weeks[1].day) + " is up to date\n");
  // Week 2 the same way, then week 3's diff: week 2 is recorded first.
  WriteFile(dir / ("NL/NODELIST." + Day3(weeks[2].day)), weeks[2].Bytes());
  SetMtime(dir / ("NL/NODELIST." + Day3(weeks[2].day)), now - 100);
  WriteFile(dir / ("NL/NODEDIFF." + Day3(weeks[3].day)), weeks[3].diff);
  r = RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM,
                   {"--remove-old", "--history", "h.db", "NL/NODELIST"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t second = r.out.find("history h.db: " + weeks[2].Iso() + " (" +
                                   IsoDateOf(weeks[2].year, weeks[2].day) + ") recorded\n");
  const size_t third = r.out.find("history h.db: " + weeks[3].Iso() + " (");
  EXPECT_NE(second, std::string::npos) << r.out;
  EXPECT_NE(third, std::string::npos) << r.out;
  EXPECT_LT(second, third) << r.out;
  for (size_t w = 4; w < weeks.size(); ++w) {
    WriteFile(dir / ("NL/NODEDIFF." + Day3(weeks[w].day)), weeks[w].diff);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM,
                           {"--remove-old", "--history", "h.db", "NL/NODELIST"})
                  .exit_code,
              0);
  }
  ExpectTheWeeks(dir.path(), "h.db");
}

// Runs line with sh in dir, in a process group of its own, and kills the
// group with SIGKILL after delay_us microseconds (when it is still running).
void RunKilled(const std::string& dir, const std::string& line, int64_t delay_us) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  kill(-child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// README's weekly job, as its text gives it, for a BBS in dir whose
// programs are found in bin.
std::string WeeklyJob(const std::string& dir, const std::string& bin) {
  const std::string readme = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/README.md");
  const size_t intro = readme.find("A weekly job, after the NODEDIFF");
  EXPECT_NE(intro, std::string::npos);
  size_t at = readme.find("    #!/bin/sh\n", intro);
  EXPECT_NE(at, std::string::npos);
  std::string script = "PATH='" + bin + "':\"$PATH\"\n";
  while (at < readme.size() && readme.compare(at, 4, "    ") == 0) {
    const size_t end = readme.find('\n', at);
    script += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  for (size_t place = script.find("/srv/bbs"); place != std::string::npos;
       place = script.find("/srv/bbs", place)) {
    script.replace(place, 8, dir);
  }
  return script;
}

// A BBS whose table names C:\FIDO\NL\NODELIST, drive C: being dir, with
// list as its copy named day.
void SetUpBbs(const std::string& dir, const std::string& day, const std::string& list) {
  MakeDir(dir + "/FIDO/NL");
  WriteFile(dir + "/FIDO/NL/NODELIST." + day, list);
  const std::map<std::string, std::string> drive = {{"KELPIE_DRIVE_C", dir}};
  ASSERT_EQ(RunProgramIn(dir, KELPIECONF_PROGRAM, {"init"}, drive).exit_code, 0);
  ASSERT_EQ(
      RunProgramIn(dir, KELPIECONF_PROGRAM, {"add", "C:\\FIDO\\NL\\NODELIST"}, drive).exit_code, 0);
}

// README's weekly job, killed at random moments and run again, week after
// week, with each build; one week's list arrives whole and unpacked beside
// the compiled one, as a full list does. After each week's last whole run the
// index is what a fresh compile of the list makes and the history holds every
// week so far.
TEST(HistoryFromKelpieDiff, TheWeeklyJobKilledAnywhereAndRunAgainLeavesNothingBehind) {
  const std::vector<Week>& weeks = TheWeeks();
  for (const std::string program : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
    SCOPED_TRACE(program);
    TempDir dir, bin;
    ASSERT_EQ(symlink(KELPIEDIFF_PROGRAM, (bin / "kelpiediff").c_str()), 0);
    ASSERT_EQ(symlink(program.c_str(), (bin / "kelpie").c_str()), 0);
    SetUpBbs(dir.path(), Day3(weeks[0].day), weeks[0].Bytes());
    const std::string job = WeeklyJob(dir.path(), bin.path());
    ASSERT_NE(job.find("kelpiediff --history"), std::string::npos) << job;
    std::mt19937 random(20270103);
    for (size_t w = 1; w < weeks.size(); ++w) {
      SCOPED_TRACE("week " + std::to_string(w));
      const std::string nl = dir.path() + "/FIDO/NL/";
      if (w == 2) {
        // The whole list, unpacked, dated after the one compiled.
        WriteFile(nl + "NODELIST." + Day3(weeks[w].day), weeks[w].Bytes());
        SetMtime(nl + "NODELIST." + Day3(weeks[w].day), static_cast<int64_t>(time(nullptr)) + 2);
      } else {
        WriteFile(nl + "NODEDIFF." + Day3(weeks[w].day), weeks[w].diff);
      }
      // How long one whole job takes here, for the moments of the kills.
      TempDir timing;
      std::filesystem::copy(dir.path(), timing.path(), std::filesystem::copy_options::recursive);
      const auto start = std::chrono::steady_clock::now();
      RunProgramIn(timing.path(), "/bin/sh", {"-c", WeeklyJob(timing.path(), bin.path())});
      const int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      for (int kill = 0; kill < 6; ++kill) {
        RunKilled(dir.path(), job, std::uniform_int_distribution<int64_t>(0, took)(random));
      }
      const ProgramResult whole = RunProgramIn(dir.path(), "/bin/sh", {"-c", job});
      ASSERT_EQ(whole.exit_code, 0) << whole.err << whole.out;
      ASSERT_EQ(ReadFile(nl + "NODELIST." + Day3(weeks[w].day)), weeks[w].Bytes());
      TempDir fresh;
      SetUpBbs(fresh.path(), Day3(weeks[w].day), weeks[w].Bytes());
      ASSERT_EQ(
          RunProgramIn(fresh.path(), program, {}, {{"KELPIE_DRIVE_C", fresh.path()}}).exit_code, 0);
      ASSERT_EQ(ReadFile(dir / "NLINDEX.SL2"), ReadFile(fresh / "NLINDEX.SL2"))
          << "the index is behind its list";
      for (size_t held = 0; held <= w; ++held) {
        ASSERT_EQ(History(dir.path(), {"--db", "history.db", "list", weeks[held].Iso()}).exit_code,
                  0)
            << weeks[held].Iso() << " is missing from the history";
      }
    }
  }
}

// A failure to record leaves the new list written, with its own exit code.
TEST(HistoryFromKelpieDiff, AFailureToRecordLeavesTheListWritten) {
  const std::vector<Week>& weeks = TheWeeks();
  TempDir dir;
  MakeDir(dir / "NL");
  WriteFile(dir / ("NL/NODELIST." + Day3(weeks[0].day)), weeks[0].Bytes());
  WriteFile(dir / ("NL/NODEDIFF." + Day3(weeks[1].day)), weeks[1].diff);
  WriteFile(dir / "notours.db", "this is not a database of ours, nor any SQLite file at all....");
  ProgramResult r =
      RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, {"--history", "notours.db", "NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 40);
  EXPECT_NE(r.err.find("notours.db is not a kelpiehistory database"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("NL/NODELIST." + Day3(weeks[1].day) + " is written, not recorded"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(dir / ("NL/NODELIST." + Day3(weeks[1].day))), weeks[1].Bytes());
  EXPECT_EQ(ReadFile(dir / "notours.db"),
            "this is not a database of ours, nor any SQLite file at all....");
}

// SQLite's own check of the database and our counts: each list's nodes
// are the versions standing in it, each zone's count theirs, and no two
// versions of one node's line overlap.
void ExpectSound(const std::string& path, int64_t* lists) {
  *lists = 0;
  if (!FileExists(path)) return;  // killed before it made the database
  // Opened for writing, as the next run opens it: a killed writer's log is
  // recovered by the first connection, which a read-only one cannot be.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  auto one = [&](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      value = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(stmt);
    return value;
  };
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  // Killed while making its tables: none of them is there yet.
  if (one("SELECT count(*) FROM sqlite_master") == "0") {
    sqlite3_close(db);
    return;
  }
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "3");
  *lists = std::stoll(one("SELECT count(*) FROM lists"));
  EXPECT_EQ(one("SELECT count(*) FROM lists l WHERE nodes != (SELECT count(*) FROM versions v"
                " WHERE v.first <= l.key AND v.last >= l.key)"),
            "0");
  EXPECT_EQ(one("SELECT count(*) FROM lists l WHERE nodes != (SELECT coalesce(sum(nodes), 0)"
                " FROM zones z WHERE z.list = l.key)"),
            "0");
  EXPECT_EQ(one("SELECT count(*) FROM versions a JOIN versions b ON a.zone = b.zone AND"
                " a.net = b.net AND a.node = b.node AND a.occurrence = b.occurrence AND"
                " a.id < b.id AND a.first <= b.last AND b.first <= a.last"),
            "0");
  EXPECT_EQ(one("SELECT count(*) FROM versions v WHERE NOT EXISTS (SELECT 1 FROM lists WHERE"
                " key = v.first) OR NOT EXISTS (SELECT 1 FROM lists WHERE key = v.last)"),
            "0");
  sqlite3_close(db);
}

TEST(HistoryImport, AKillAtAnyMomentLeavesTheDatabaseSound) {
  const std::vector<Week>& weeks = TheWeeks();
  TempDir dir;
  std::vector<std::string> files;
  for (size_t w = 0; w < weeks.size(); ++w) {
    files.push_back("week" + std::to_string(w) + ".txt");
    WriteFile(dir / files.back(), weeks[w].Bytes());
  }
  // How long a whole import takes here, so that the kills fall within one.
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> whole = {"--db", "whole.db", "import"};
  whole.insert(whole.end(), files.begin(), files.end());
  ASSERT_EQ(History(dir.path(), whole).exit_code, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  std::mt19937 random(5);
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    std::shuffle(files.begin(), files.end(), random);
    std::vector<std::string> args = {KELPIEHISTORY_PROGRAM, "--db", "h.db", "import"};
    args.insert(args.end(), files.begin(), files.end());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    usleep(static_cast<useconds_t>(random() % static_cast<uint32_t>(span * 9 / 10 + 1)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status);
    // A reader after the kill answers from what was committed (or says the
    // database holds no history yet, when it was killed before its tables).
    if (FileExists(dir / "h.db")) {
      ProgramResult stats = History(dir.path(), {"--db", "h.db", "stats"});
      EXPECT_TRUE(stats.exit_code == 0 || stats.exit_code == 23) << stats.exit_code << stats.err;
    }
    int64_t lists = 0;
    ExpectSound(dir / "h.db", &lists);
    if (lists == static_cast<int64_t>(weeks.size())) {
      // Held whole: the next round starts again from nothing.
      for (const char* suffix : {"", "-wal", "-shm"})
        unlink((dir / ("h.db" + std::string(suffix))).c_str());
    }
  }
  EXPECT_GT(killed, 0);
  ProgramResult rest =
      History(dir.path(), {"--db", "h.db", "import", files[0], files[1], files[2], files[3],
                           files[4], files[5], files[6], files[7], files[8]});
  ASSERT_EQ(rest.exit_code, 0) << rest.err;
  int64_t lists = 0;
  ExpectSound(dir / "h.db", &lists);
  EXPECT_EQ(lists, static_cast<int64_t>(weeks.size()));
  ExpectTheWeeks(dir.path(), "h.db");
}

// Imports run at once, each of its own week, into a database none of them
// has made yet and into one that holds week 0: each waits for the others'
// writes rather than failing, and the history holds every list once.
TEST(HistoryImport, ImportsAtOnceEachWaitForTheOthersAndEveryListIsHeldOnce) {
  const std::vector<Week>& weeks = TheWeeks();
  for (const bool existing : {false, true}) {
    for (const size_t writers : {2u, 4u, 8u}) {
      SCOPED_TRACE((existing ? "an existing database, " : "a new database, ") +
                   std::to_string(writers) + " imports");
      TempDir dir;
      for (size_t w = 0; w < weeks.size(); ++w) {
        WriteFile(dir / ("week" + std::to_string(w) + ".txt"), weeks[w].Bytes());
      }
      const size_t first = existing ? 1 : 0;
      if (existing) {
        ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "week0.txt"}).exit_code, 0);
      }
      std::vector<ProgramResult> results(writers);
      std::atomic<size_t> ready{0};
      std::vector<std::thread> threads;
      for (size_t i = 0; i < writers; ++i) {
        threads.emplace_back([&, i] {
          // All of them set off together.
          ++ready;
          while (ready < writers) std::this_thread::yield();
          results[i] = History(
              dir.path(), {"--db", "h.db", "import", "week" + std::to_string(first + i) + ".txt"});
        });
      }
      for (std::thread& t : threads) t.join();
      for (size_t i = 0; i < writers; ++i) {
        const Week& week = weeks[first + i];
        EXPECT_EQ(results[i].exit_code, 0) << results[i].err;
        EXPECT_EQ(results[i].err, "");
        EXPECT_EQ(results[i].out, "week" + std::to_string(first + i) + ".txt: " + week.Iso() +
                                      " (" + IsoDateOf(week.year, week.day) + "), " +
                                      std::to_string(week.lines.size()) + " nodes: imported\n");
      }
      const std::vector<Week> held(weeks.begin(),
                                   weeks.begin() + static_cast<ptrdiff_t>(first + writers));
      EXPECT_EQ(History(dir.path(), {"--db", "h.db", "stats", "--json"}).out, ExpectedStats(held));
      int64_t lists = 0;
      ExpectSound(dir / "h.db", &lists);
      EXPECT_EQ(lists, static_cast<int64_t>(first + writers));
      // Every week, put in among the others at once: every timeline as made.
      if (first + writers == weeks.size()) ExpectTheWeeks(dir.path(), "h.db");
    }
  }
}

// A writer waits for a lock that another holds for longer than SQLite's
// own timeouts are commonly set to (here 12 s, held by the test), and then
// imports its list.
TEST(HeavyHistoryImport, AWriterWaitsForALockHeldLongAndThenImports) {
  const std::vector<Week>& weeks = TheWeeks();
  TempDir dir;
  WriteFile(dir / "week0.txt", weeks[0].Bytes());
  WriteFile(dir / "week1.txt", weeks[1].Bytes());
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "week0.txt"}).exit_code, 0);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "h.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> done{false};
  ProgramResult waited;
  std::thread writer([&] {
    waited = History(dir.path(), {"--db", "h.db", "import", "week1.txt"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_FALSE(done) << "the writer gave up: " << waited.err;
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  writer.join();
  EXPECT_EQ(waited.exit_code, 0) << waited.err;
  EXPECT_EQ(waited.out, "week1.txt: " + weeks[1].Iso() + " (" +
                            IsoDateOf(weeks[1].year, weeks[1].day) + "), " +
                            std::to_string(weeks[1].lines.size()) + " nodes: imported\n");
  const std::vector<Week> held(weeks.begin(), weeks.begin() + 2);
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "stats", "--json"}).out, ExpectedStats(held));
}

}  // namespace
}  // namespace kelpie::test
