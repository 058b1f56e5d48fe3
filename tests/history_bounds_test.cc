// kelpiehistory on lists made to hurt it, the real program in a scratch
// directory: a line of megabytes kept as the compile keeps it, a database
// with a line longer than any import keeps read as damage, a list dated
// ahead of the clock, and lists taken out again.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "history_weeks.h"

namespace kelpie::test {
namespace {

ProgramResult History(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgramIn(dir, KELPIEHISTORY_PROGRAM, args);
}

// A list of year and day with these lines after its first; its file's name.
std::string WriteList(const std::string& dir, int year, int day,
                      const std::vector<std::string>& body) {
  Week week;
  week.year = year;
  week.day = day;
  week.body = body;
  week.first_line = FirstLine(year, day, body);
  const std::string name = dir + "/list." + std::to_string(year) + "-" + Day3(day);
  WriteFile(name, week.Bytes());
  return name;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The stretch JSON of a line from the first list to the last.
std::string Stretch(int year, int first, int last, const std::string& line) {
  auto list = [&](int day) {
    return "{\"year\":" + std::to_string(year) + ",\"day\":" + std::to_string(day) +
           ",\"date\":\"" + IsoDateOf(year, day) + "\"}";
  };
  return "{\"first\":" + list(first) + ",\"last\":" + list(last) + ",\"line\":" + Quoted(line) +
         ",\"changes\":[]}";
}

// At the cut: a line of 255 characters is kept whole, so a change of its
// last one is a change; of a line of 256, the last is past what is kept.
TEST(HistoryBounds, TheCutFallsJustAfterThe255thCharacter) {
  struct Case {
    size_t length;
    size_t stretches;
  };
  for (const Case c : {Case{255, 2}, Case{256, 1}}) {
    SCOPED_TRACE(c.length);
    TempDir dir;
    const std::string front = ",1,Long,Town,Sysop,1-2-3,300,CM,";
    const std::string line = front + std::string(c.length - front.size(), 'F');
    std::string other = line;
    other.back() = 'G';
    const std::string zone = "Zone,2,Zone_Two,Town,Zed,1-1-1,300,";
    const std::string first = WriteList(dir.path(), 2020, 10, {zone, line});
    const std::string second = WriteList(dir.path(), 2020, 17, {zone, other});
    const ProgramResult imported = History(dir.path(), {"import", first, second});
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    const ProgramResult node = History(dir.path(), {"node", "2:2/1"});
    ASSERT_EQ(node.exit_code, 0) << node.err;
    // A stretch a line: "  YEAR-DAY (DATE) to ...".
    size_t shown = 0;
    for (size_t at = node.out.find("\n  2020-"); at != std::string::npos;
         at = node.out.find("\n  2020-", at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, c.stretches) << node.out;
  }
}

TEST(HistoryBounds, ALongLineIsKeptToItsFirst255Characters) {
  TempDir dir;
  const std::string front = ",1,Long,Town,Sysop,1-2-3,300,CM,";
  // A megabyte on one line, then the same line ending otherwise past
  // its 255th character: the history sees one line in both lists.
  const std::string long_line = front + std::string(1024 * 1024, 'F');
  std::string other = long_line;
  other.back() = 'G';
  other[300] = 'H';
  const std::string zone = "Zone,2,Zone_Two,Town,Zed,1-1-1,300,";
  const std::string first = WriteList(dir.path(), 2020, 10, {zone, long_line});
  const std::string second = WriteList(dir.path(), 2020, 17, {zone, other});
  const ProgramResult imported = History(dir.path(), {"import", first, second});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  const std::string kept = long_line.substr(0, 255);
  const ProgramResult node = History(dir.path(), {"node", "2:2/1", "--json"});
  ASSERT_EQ(node.exit_code, 0) << node.err;
  EXPECT_EQ(node.out,
            "{\"address\":\"2:2/1\",\"stretches\":[" + Stretch(2020, 10, 17, kept) + "]}\n");
  // The database holds the kept line and nothing of the rest.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir.path() + "/kelpiehistory.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  sqlite3_stmt* longest = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT max(length(line)) FROM versions", -1, &longest, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(longest), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(longest, 0), 255);
  sqlite3_finalize(longest);
  sqlite3_close(db);
}

// Writes each week's list into dir; their names.
std::vector<std::string> WriteWeeks(const std::string& dir, const std::vector<Week>& weeks) {
  std::vector<std::string> names;
  for (const Week& week : weeks) {
    names.push_back(dir + "/week." + week.Iso());
    WriteFile(names.back(), week.Bytes());
  }
  return names;
}

// Everything the database in dir answers of the weeks' nodes and lists, and
// its stats, as JSON.
std::string Answers(const std::string& dir, const std::vector<Week>& weeks) {
  std::set<NodeAddress> every;
  for (const Week& week : weeks) {
    for (const auto& [address, line] : week.lines) every.insert(address);
  }
  std::string all;
  auto ask = [&](const std::vector<std::string>& args) {
    const ProgramResult r = History(dir, args);
    all += std::to_string(r.exit_code) + " " + r.out + r.err;
  };
  for (const NodeAddress& address : every) ask({"node", AddressText(address), "--json"});
  for (const Week& week : weeks) ask({"list", week.Iso(), "--json"});
  ask({"sysop", "Hidden_Sysop", "--json"});
  ask({"stats", "--json"});
  return all;
}

// Weeks in which the week to be removed, the third, parts what stands the
// same on both sides of it: a node changed in it alone, another absent from
// it alone.
std::vector<Week> WeeksToRemoveFrom(const std::string& scratch) {
  std::vector<Week> weeks = MakeWeeks(scratch, 60, 6, 2019, 350, 5);
  Week& third = weeks[2];
  for (size_t i = 0, changed = 0; i < third.body.size() && changed < 2; ++i) {
    const std::string line = third.body[i];
    if (line.empty() || line[0] != ',') continue;
    bool same = true;
    for (const Week& w : weeks) {
      same = same && std::find(w.body.begin(), w.body.end(), line) != w.body.end();
    }
    if (!same) continue;
    if (changed++ == 0) {
      std::vector<std::string> f = SplitCommas(line);
      f[4] = "Hidden_Sysop";
      std::string joined;
      for (size_t k = 0; k < f.size(); ++k) joined += (k ? "," : "") + f[k];
      third.body[i] = joined;
    } else {
      third.body.erase(third.body.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  third.first_line = FirstLine(third.year, third.day, third.body);
  const size_t before = third.lines.size();
  third.lines = AddressesOf(third.body);
  if (third.lines.size() + 1 != before)
    throw std::runtime_error("no node to take out of the third week");
  return weeks;
}

TEST(HistoryRemove, ARemovedListLeavesTheHistoryAsIfNeverImported) {
  TempDir scratch;
  const std::vector<Week> weeks = WeeksToRemoveFrom(scratch.path());
  // The first, the third (in the middle) and the last week.
  for (size_t gone : {size_t{0}, size_t{2}, weeks.size() - 1}) {
    SCOPED_TRACE(weeks[gone].Iso());
    TempDir with, without;
    const std::vector<std::string> names = WriteWeeks(with.path(), weeks);
    std::vector<std::string> all = {"import"}, but_one = {"import"};
    for (size_t w = 0; w < names.size(); ++w) {
      all.push_back(names[w]);
      if (w != gone) but_one.push_back(names[w]);
    }
    ASSERT_EQ(History(with.path(), all).exit_code, 0);
    ASSERT_EQ(History(without.path(), but_one).exit_code, 0);
    const std::string expected = Answers(without.path(), weeks);
    ASSERT_NE(History(with.path(), {"stats"}).out, History(without.path(), {"stats"}).out);
    const ProgramResult removed = History(with.path(), {"remove", weeks[gone].Iso()});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, weeks[gone].Iso() + " (" + IsoDateOf(weeks[gone].year, weeks[gone].day) +
                               "): removed\n");
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(Answers(with.path(), weeks), expected);
  }
}

TEST(HistoryRemove, AListFromTheFutureIsToldOfAndCanBeTakenOut) {
  TempDir dir;
  const std::string zone = "Zone,2,Zone_Two,Town,Zed,1-1-1,300,";
  const std::string now = WriteList(dir.path(), 2020, 10, {zone, ",1,One,Town,Sysop,1-2-3,300,"});
  const std::string later = WriteList(dir.path(), 2099, 10, {zone, ",1,One,Town,Other,1-2-3,300,"});
  const ProgramResult first = History(dir.path(), {"import", now});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, "") << "a list of the past is no warning";
  const ProgramResult future = History(dir.path(), {"import", later});
  EXPECT_EQ(future.exit_code, 0);
  EXPECT_EQ(future.out, later + ": 2099-010 (2099-01-10), 2 nodes: imported\n");
  EXPECT_EQ(future.err, "kelpiehistory: warning: " + later +
                            " is the list of 2099-010 (2099-01-10), more than 7 days ahead of the"
                            " clock; it stays the latest list until it is removed (kelpiehistory"
                            " remove 2099-010)\n");
  const ProgramResult removed = History(dir.path(), {"remove", "2099-01-10"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  const ProgramResult stats = History(dir.path(), {"stats"});
  EXPECT_EQ(stats.out, "2020-010 (2020-01-10): 2 nodes, zone 2 2\n1 lists\n");
}

// The warning's bound at its figure: a list dated seven days ahead of
// today is a list issued early, one dated eight days ahead is warned of.
TEST(HistoryRemove, AListIsToldOfFromTheEighthDayAhead) {
  using namespace std::chrono;
  const sys_days today = floor<days>(system_clock::now());
  for (const int ahead : {7, 8}) {
    SCOPED_TRACE(ahead);
    TempDir dir;
    const year_month_day date{today + days(ahead)};
    const int year = static_cast<int>(date.year());
    const int day =
        static_cast<int>((sys_days(date) - sys_days(date.year() / January / 1)).count() + 1);
    const std::string list =
        WriteList(dir.path(), year, day, {"Zone,2,Zone_Two,Town,Zed,1-1-1,300,"});
    const ProgramResult imported = History(dir.path(), {"import", list});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.err.find("more than 7 days ahead") != std::string::npos, ahead == 8)
        << imported.err;
  }
}

TEST(HistoryRemove, BadInputExitsWithItsCode) {
  TempDir dir;
  const std::string list = WriteList(dir.path(), 2020, 10, {"Zone,2,Zone_Two,Town,Zed,1-1-1,300,"});
  ASSERT_EQ(History(dir.path(), {"import", list}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string help = "kelpiehistory: try 'kelpiehistory --help'\n";
  const Case cases[] = {
      {{"remove"}, 87, "kelpiehistory: remove needs one list: YEAR-DAY or YEAR-MM-DD\n" + help},
      {{"remove", "2020-010", "2020-017"},
       87,
       "kelpiehistory: remove needs one list: YEAR-DAY or YEAR-MM-DD\n" + help},
      {{"remove", "10"},
       87,
       "kelpiehistory: remove needs a list: YEAR-DAY or YEAR-MM-DD, not 10\n" + help},
      {{"remove", "2020-400"},
       87,
       "kelpiehistory: remove needs a list: YEAR-DAY or YEAR-MM-DD, not 2020-400\n" + help},
      {{"remove", "2020-02-30"},
       87,
       "kelpiehistory: remove needs a list: YEAR-DAY or YEAR-MM-DD, not 2020-02-30\n" + help},
      {{"remove", "2020-010", "--json"}, 87, "kelpiehistory: remove takes no --json\n" + help},
      {{"remove", "2020-017"}, 28, "kelpiehistory: no list of 2020-017 (2020-01-17) is held\n"},
      {{"--db", "none.db", "remove", "2020-010"},
       2,
       "kelpiehistory: none.db: no such history database\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = History(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(FileExists(dir.path() + "/none.db")) << "remove makes no database";
  // A database marked read-only is not written, whoever runs.
  ASSERT_EQ(chmod((dir.path() + "/kelpiehistory.db").c_str(), 0444), 0);
  const ProgramResult read_only = History(dir.path(), {"remove", "2020-010"});
  EXPECT_EQ(read_only.exit_code, 26);
  EXPECT_EQ(read_only.err, "kelpiehistory: kelpiehistory.db is read-only; nothing written\n");
  ASSERT_EQ(chmod((dir.path() + "/kelpiehistory.db").c_str(), 0644), 0);
  const ProgramResult stats = History(dir.path(), {"stats"});
  EXPECT_EQ(stats.out, "2020-010 (2020-01-10): 1 nodes, zone 2 1\n1 lists\n")
      << "nothing was removed";
}

}  // namespace
}  // namespace kelpie::test
