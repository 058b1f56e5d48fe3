// kelpiehistory on lists made to hurt it, the real program in a scratch
// directory: a line of megabytes kept as the compile keeps it, a database
// with a line longer than any import keeps read as damage, a list dated
// ahead of the clock, and lists taken out again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "history_weeks.h"

namespace kelpie::test {
namespace {

ProgramResult History(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgramIn(dir, KELPIEHISTORY_PROGRAM, args);
}

// A list of year and day with these lines after its first; its file's name.
std::string WriteList(const std::string& dir, int year, int day, const std::vector<std::string>& body) {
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
  EXPECT_EQ(node.out, "{\"address\":\"2:2/1\",\"stretches\":[" + Stretch(2020, 10, 17, kept) + "]}\n");
  // The database holds the kept line and nothing of the rest.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir.path() + "/kelpiehistory.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr), SQLITE_OK);
  sqlite3_stmt* longest = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT max(length(line)) FROM versions", -1, &longest, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(longest), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(longest, 0), 255);
  sqlite3_finalize(longest);
  sqlite3_close(db);
}

}  // namespace
}  // namespace kelpie::test
