// kelpiehistory on bad input: each a clear message and its own exit code,
// and the database as it was before the run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>

#include "nodediff_test_lists.h"
#include "test_util.h"

namespace kelpie::test {
namespace {

// Runs the real programs in a scratch directory and compares exit codes, messages and printed
// answers with exact expectations. Lists are built in memory by ListFor from a body of node lines,
// written to files, imported into a database there, and then asked about through stats, node, list
// and sysop. Each command is a process of its own, so state passes from one step to the next only
// through the files in the directory. Some tests also open the database directly with SQLite, to
// put it in a state an import would not leave.
ProgramResult History(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgramIn(dir, KELPIEHISTORY_PROGRAM, args);
}

// The lines after the comment line count as nodes, the Zone and Host lines included, which is
// where "4 nodes, zone 2 4" in the expected stats comes from. Tests that copy this body rely on
// its order: index 4 is the line of node 2.
const std::vector<std::string> kBody = {
    ";S a list for the tests",
    "Zone,2,Europe,Somewhere,Zone_Sysop,-Unpublished-,300,",
    "Host,280,Net_280,City,Host_Sysop,31-1-555-1000,9600,CM",
    ",1,First_BBS,City,Ann_Smith,31-1-555-1001,9600,CM",
    ",2,Second_BBS,City,Bob_Jones,31-1-555-1002,9600,CM",
};

// Builds a whole list: first line, body, and a closing 0x1A byte. Neither the words of the date
// nor the day number are checked here, so a caller can make a first line that contradicts itself.
std::string ListFor(const std::string& date_words, int day, std::vector<std::string> body = kBody) {
  // The CRC covers only the body with its CRLF line ends, not this first line or the 0x1A. A wrong
  // date or day therefore still comes with a matching CRC, and the import has to refuse it for the
  // date alone.
  std::vector<std::string> lines = {";A FidoNet Nodelist for " + date_words + " -- Day number " +
                                    Day3(day) + " : " +
                                    std::to_string(ReferenceCrc(CrLfLines(body)))};
  lines.insert(lines.end(), body.begin(), body.end());
  return CrLfLines(lines) + "\x1a";
}

// Returns void because the ASSERT macros need that. A failed one leaves only this helper, and the
// calling test runs on.
void SetSchemaVersion(const std::string& path, int version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql = "PRAGMA user_version=" + std::to_string(version);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Makes a real SQLite file with a foreign table, so that opening it succeeds and only its contents
// can show that it is not a history.
void MakeOtherDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE songs(title TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// One import that must fail in its own way. The test runs setup after a first list is held, then
// imports the files it returns, followed by a good list.
struct BadCase {
  const char* name;
  // Sets up the directory (h.db holds one list already) and gives the
  // import's files.
  std::function<std::vector<std::string>(const TempDir&)> setup;
  // Expected of the whole import run, even where the good list after the bad file is taken.
  int exit_code;
  const char* message;  // in standard error
  bool list_added;      // the good list given with it is imported all the same
};

TEST(HistoryFaults, EachBadInputHasItsMessageAndCodeAndLeavesTheDatabase) {
  const std::string good = ListFor("Friday, March 27, 2020", 87);
  const std::vector<BadCase> cases = {
      {"not a nodelist",
       [](const TempDir& d) {
         WriteFile(d / "x.txt", "hello, this is a letter\r\n");
         return std::vector<std::string>{"x.txt"};
       },
       20, "x.txt: not a nodelist: its first line has no day number; skipped", true},
      {"no node line",
       [](const TempDir& d) {
         WriteFile(d / "x.txt", ListFor("Friday, April 3, 2020", 94, {";S nothing"}));
         return std::vector<std::string>{"x.txt"};
       },
       20, "x.txt: not a nodelist: no node line; skipped", true},
      {"empty",
       [](const TempDir& d) {
         WriteFile(d / "x.txt", "");
         return std::vector<std::string>{"x.txt"};
       },
       20, "x.txt: not a nodelist: the file is empty", true},
      {"crc fails",
       [](const TempDir& d) {
         std::string bytes = ListFor("Friday, April 3, 2020", 94);
         // The first "Ann" is in Ann_Smith, in the line of node 1. Changing one byte after the CRC
         // was worked out leaves the first line naming the old CRC, while the length and the line
         // structure stay as they were.
         bytes[bytes.find("Ann")] = 'E';
         WriteFile(d / "x.txt", bytes);
         return std::vector<std::string>{"x.txt"};
       },
       21, " computed; skipped", true},
      {"no year",
       [](const TempDir& d) {
         WriteFile(d / "x.txt", ListFor("Friday, April 3", 94));
         return std::vector<std::string>{"x.txt"};
       },
       22, "x.txt: its first line names no year; skipped", true},
      {"day past the year",
       [](const TempDir& d) {
         // 2019 has 365 days, so 366 is the first number past its end. In 2020, a leap year, the
         // same number would fit.
         WriteFile(d / "x.txt", ListFor("Friday, December 31, 2019", 366));
         return std::vector<std::string>{"x.txt"};
       },
       22, "x.txt: day 366 does not fit the year 2019; skipped", true},
      {"missing file", [](const TempDir&) { return std::vector<std::string>{"gone.txt"}; }, 2,
       "error 2 reading gone.txt", true},
      {"newer database",
       [](const TempDir& d) {
         // One above the version the program reads. The database is refused as a whole, so neither
         // x.txt nor good.txt is taken.
         SetSchemaVersion(d / "h.db", 2);
         WriteFile(d / "x.txt", ListFor("Friday, April 3, 2020", 94));
         return std::vector<std::string>{"x.txt"};
       },
       24, "h.db is of a newer kelpiehistory (version 2, this one reads 1)", false},
      {"read-only database",
       [](const TempDir& d) {
         chmod((d / "h.db").c_str(), 0444);
         WriteFile(d / "x.txt", ListFor("Friday, April 3, 2020", 94));
         return std::vector<std::string>{"x.txt"};
       },
       26, "h.db is read-only; nothing written", false},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that a changed version or file mode cannot reach the
    // next one.
    TempDir dir;
    WriteFile(dir / "first.txt", ListFor("Friday, March 20, 2020", 80));
    ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "first.txt"}).exit_code, 0);
    // Taken before setup runs, since setup may put the database in a state that the program
    // refuses to read.
    const std::string before = History(dir.path(), {"--db", "h.db", "stats", "--json"}).out;
    std::vector<std::string> files = c.setup(dir);
    WriteFile(dir / "good.txt", good);
    std::vector<std::string> args = {"--db", "h.db", "import"};
    args.insert(args.end(), files.begin(), files.end());
    // The good list goes last: it shows that the import carries on past a bad file, and that a
    // later success does not hide the earlier failure's exit code.
    args.push_back("good.txt");
    ProgramResult r = History(dir.path(), args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Undoes what setup may have done, so that stats can read the database again. The mode comes
    // first because setting the version writes to the file. For the cases that touched neither,
    // both steps change nothing.
    chmod((dir / "h.db").c_str(), 0644);
    SetSchemaVersion(dir / "h.db", 1);
    ProgramResult after = History(dir.path(), {"--db", "h.db", "stats"});
    // x.txt must not show up in either outcome. Only day 80 from the first import and, where the
    // run goes on, day 87 from good.txt may be listed.
    EXPECT_EQ(after.out, c.list_added ? "2020-080 (2020-03-20): 4 nodes, zone 2 4\n"
                                        "2020-087 (2020-03-27): 4 nodes, zone 2 4\n2 lists\n"
                                      : "2020-080 (2020-03-20): 4 nodes, zone 2 4\n1 lists\n");
    // Where the database itself was refused, the fuller JSON answer must also match the one from
    // before the run.
    if (!c.list_added) {
      EXPECT_EQ(History(dir.path(), {"--db", "h.db", "stats", "--json"}).out, before);
    }
  }
}

TEST(HistoryFaults, ADatabaseNotOursIsLeftAlone) {
  TempDir dir;
  WriteFile(dir / "good.txt", ListFor("Friday, March 27, 2020", 87));
  // The file must hold something, as SQLite takes an empty file for a new, empty database.
  WriteFile(dir / "text.db", "some text that is no database at all, long enough to be one........");
  MakeOtherDatabase(dir / "other.db");
  const std::string other = ReadFile(dir / "other.db");
  // The list holds plain C strings. Making each a std::string lets the == and + below work on
  // text, not on pointers.
  for (const std::string db : {"text.db", "other.db"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--db", db, "import", "good.txt"},
          std::vector<std::string>{"--db", db, "stats"}}) {
      ProgramResult r = History(dir.path(), args);
      EXPECT_EQ(r.exit_code, 23) << db << r.err;
      // The bracketed reason is SQLite's own error text. other.db opens without an error, so its
      // message has no reason to add.
      EXPECT_EQ(r.err, "kelpiehistory: " + db + " is not a kelpiehistory database" +
                           (db == "text.db" ? " (file is not a database)\n" : "\n"));
    }
  }
  // Compared byte for byte after both commands, so that even a change in the SQLite header would
  // be noticed.
  EXPECT_EQ(ReadFile(dir / "other.db"), other);
  EXPECT_EQ(ReadFile(dir / "text.db"),
            "some text that is no database at all, long enough to be one........");
}

// A database that may grow no further stops the import at the list that
// does not fit: the lists before it are held, nothing of it.
TEST(HistoryFaults, AFullDiskKeepsTheListsBeforeAndNothingOfTheLast) {
  TempDir dir;
  WriteFile(dir / "a.txt", ListFor("Friday, March 20, 2020", 80));
  std::vector<std::string> big = kBody;
  // Starts at 3 because the body already has nodes 1 and 2. From 1000 on each line is 118
  // characters long, so those 3000 lines alone come to 354000, well over the 200000 given below.
  for (int i = 3; i < 4000; ++i) {
    big.push_back("," + std::to_string(i) + ",A_Rather_Long_System_Name_" + std::to_string(i) +
                  ",Some_City,Sysop_Number_" + std::to_string(i) + ",31-1-555-" +
                  std::to_string(i) + ",9600,CM,XA,V34,IBN,INA:host" + std::to_string(i) +
                  ".example");
  }
  WriteFile(dir / "b.txt", ListFor("Friday, March 27, 2020", 87, big));
  // The small list is named first, so that it is already held when the big one runs out of room.
  ProgramResult r =
      History(dir.path(), {"--db", "h.db", "import", "--max-size", "200000", "a.txt", "b.txt"});
  EXPECT_EQ(r.exit_code, 25) << r.err;
  EXPECT_NE(r.err.find("h.db: the disk is full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b.txt is not held; the lists before it are"), std::string::npos) << r.err;
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "stats"}).out,
            "2020-080 (2020-03-20): 4 nodes, zone 2 4\n1 lists\n");
}

TEST(HistoryFaults, ABadCommandLineExits87) {
  TempDir dir;
  WriteFile(dir / "good.txt", ListFor("Friday, March 27, 2020", 87));
  // With a database in place, a failure below comes from the command line and not from a missing
  // file.
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "good.txt"}).exit_code, 0);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command given"},
      {{"--db", "h.db", "dance"}, "unknown command dance"},
      {{"--db", "h.db", "import"}, "import needs a file"},
      {{"--db", "h.db", "node"}, "node needs one address Z:N/F"},
      {{"--db", "h.db", "node", "2:280"}, ""},
      {{"--db", "h.db", "node", "two"}, "node needs one address Z:N/F"},
      {{"--db", "h.db", "list", "2020-13-01"}, "list needs a day"},
      {{"--db", "h.db", "list", "400"}, "list needs a day"},
      {{"--db", "h.db", "stats", "--frobnicate"}, "unknown option --frobnicate"},
      {{"--db"}, "--db needs a value"},
      {{"--db", "h.db", "import", "--max-size", "lots", "good.txt"}, "--max-size needs a number"},
  };
  for (const auto& [args, message] : cases) {
    ProgramResult r = History(dir.path(), args);
    // An empty message marks a command line that must succeed: 2:280 without a node number is
    // accepted and finds the Host line.
    if (message.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 87) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--verify", "good.txt", "--history", "h.db"},
        std::vector<std::string>{"--history", "", "NL/NODELIST"},
        std::vector<std::string>{"NL/NODELIST", "--history"}}) {
    ProgramResult r = RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, args);
    EXPECT_EQ(r.exit_code, 87) << r.err;
    EXPECT_NE(r.err.find("--history"), std::string::npos) << r.err;
  }
}

TEST(HistoryQueries, ATextAnswerAndWhatIsNotHeld) {
  TempDir dir;
  std::vector<std::string> later = kBody;
  // Between the two lists node 2 changes only its sysop, and node 3 is new with the same sysop as
  // node 1, which gives the sysop query two addresses to find.
  later[4] = ",2,Second_BBS,City,Carol_King,31-1-555-1002,9600,CM";
  later.push_back(",3,Third_BBS,City,Ann_Smith,31-1-555-1003,9600,CM");
  WriteFile(dir / "a.txt", ListFor("Friday, March 20, 2020", 80));
  WriteFile(dir / "b.txt", ListFor("Friday, March 27, 2020", 87, later));
  // The later list is imported first, so the answers below hold only if lists are ordered by their
  // dates and not by their import.
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "b.txt", "a.txt"}).exit_code, 0);
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "node", "2:280/2"}).out,
            "2:280/2\n"
            "  2020-080 (2020-03-20) to 2020-080 (2020-03-20): "
            ",2,Second_BBS,City,Bob_Jones,31-1-555-1002,9600,CM\n"
            "  2020-087 (2020-03-27) to 2020-087 (2020-03-27): "
            ",2,Second_BBS,City,Carol_King,31-1-555-1002,9600,CM\n"
            "    sysop: Bob_Jones -> Carol_King\n");
  EXPECT_EQ(
      History(dir.path(), {"--db", "h.db", "list", "2020-03-27"}).out,
      "list 2020-087 (2020-03-27) against 2020-080 (2020-03-20): 1 added, 0 removed, 1 changed\n"
      "added   2:280/3 ,3,Third_BBS,City,Ann_Smith,31-1-555-1003,9600,CM\n"
      "changed 2:280/2: sysop\n"
      "    sysop: Bob_Jones -> Carol_King\n");
  // Given in lower case with a space, the name still finds Ann_Smith.
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "sysop", "ann smith"}).out,
            "2:280/1\n  2020-080 (2020-03-20) to 2020-087 (2020-03-27)\n"
            "2:280/3\n  2020-087 (2020-03-27) to 2020-087 (2020-03-27)\n");
  // A bare day is the latest list of that day.
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "list", "80"}).out.substr(0, 26),
            "list 2020-080 (2020-03-20)");
  // A well-formed question about something not held has its own code, 28, apart from the 87 of a
  // bad command line.
  ProgramResult none = History(dir.path(), {"--db", "h.db", "node", "1:1/1"});
  EXPECT_EQ(none.exit_code, 28);
  EXPECT_EQ(none.err, "kelpiehistory: no node 1:1/1 in any list held\n");
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "list", "2021-080"}).exit_code, 28);
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "sysop", "Nobody"}).exit_code, 28);
  ProgramResult missing = History(dir.path(), {"--db", "nothere.db", "stats"});
  EXPECT_EQ(missing.exit_code, 2);
  // SQLite creates a missing file by default, so a mere question could leave an empty database
  // behind.
  EXPECT_FALSE(FileExists(dir / "nothere.db"));

  // Day 80 held in two years, the earlier one imported last: a bare day is
  // the latest year's list, a year and day the one named.
  WriteFile(dir / "c.txt", ListFor("Thursday, March 21, 2019", 80));
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "c.txt"}).exit_code, 0);
  const std::pair<const char*, const char*> named[] = {
      {"80",
       "list 2020-080 (2020-03-20) against 2019-080 (2019-03-21): 0 added, 0 removed, 0 changed\n"},
      {"2020-080",
       "list 2020-080 (2020-03-20) against 2019-080 (2019-03-21): 0 added, 0 removed, 0 changed\n"},
      {"2019-03-21", "list 2019-080 (2019-03-21) against nothing (the first list held): 4 added,"},
  };
  for (const auto& [word, first_line] : named) {
    ProgramResult r = History(dir.path(), {"--db", "h.db", "list", word});
    EXPECT_EQ(r.exit_code, 0) << word << r.err;
    // Compares only as much as is given, since the 2019 entry stops in the middle of its line.
    EXPECT_EQ(r.out.substr(0, std::string(first_line).size()), first_line) << word;
  }
}

// An address that stands three times in a list, in two lists a week apart
// with the same lines, and the first imported again: nothing is added,
// removed or changed in the second, and the address is one stretch.
TEST(HistoryQueries, AnAddressHeldThreeTimesInListsAlikeIsNeverAdded) {
  TempDir dir;
  std::vector<std::string> body = kBody;
  // Node 1 now stands three times, first and last with the same text and once with another in
  // between. Comparing by address alone could pair unlike lines and report a change that never
  // happened.
  body.push_back(",1,First_BBS_Again,City,Ann_Smith,31-1-555-1001,9600,CM");
  body.push_back(",1,First_BBS,City,Ann_Smith,31-1-555-1001,9600,CM");
  WriteFile(dir / "a.txt", ListFor("Friday, March 20, 2020", 80, body));
  WriteFile(dir / "b.txt", ListFor("Friday, March 27, 2020", 87, body));
  ASSERT_EQ(History(dir.path(), {"--db", "h.db", "import", "a.txt", "b.txt"}).exit_code, 0);
  ProgramResult again = History(dir.path(), {"--db", "h.db", "import", "a.txt"});
  // Importing a held list again is not an error: it exits 0 and is skipped.
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "a.txt: 2020-080 (2020-03-20), 6 nodes: held already, skipped\n");
  EXPECT_EQ(
      History(dir.path(), {"--db", "h.db", "list", "2020-087"}).out,
      "list 2020-087 (2020-03-27) against 2020-080 (2020-03-20): 0 added, 0 removed, 0 changed\n");
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "list", "2020-087", "--json"}).out,
            "{\"list\":{\"year\":2020,\"day\":87,\"date\":\"2020-03-27\"},\"before\":"
            "{\"year\":2020,\"day\":80,\"date\":\"2020-03-20\"},\"added\":[],\"removed\":[],"
            "\"changed\":[]}\n");
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "node", "2:280/1"}).out,
            "2:280/1\n  2020-080 (2020-03-20) to 2020-087 (2020-03-27): "
            ",1,First_BBS,City,Ann_Smith,31-1-555-1001,9600,CM\n");
  // Each line is counted, not each address: the body's 4 and the 2 repeats make 6. The second
  // import of a.txt has added nothing to that.
  EXPECT_EQ(History(dir.path(), {"--db", "h.db", "stats"}).out,
            "2020-080 (2020-03-20): 6 nodes, zone 2 6\n2020-087 (2020-03-27): 6 nodes, zone 2 6\n2 "
            "lists\n");
}

}  // namespace
}  // namespace kelpie::test
