// kelpieweb --history over a damaged database: rows longer than any import
// writes, put there with SQLite itself. The answer that meets one is 503,
// in bounded memory, and the server goes on answering the rest.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/history_weeks.h"
#include "tests/web_fixture.h"

namespace kelpie::test {
namespace {

const std::vector<std::string> kBody = {
    "Zone,2,Zone_Two,Town,Zed,1-1-1,300,",
    ",1,One,Town,Sysop_One,1-2-3,300,CM",
    ",2,Two,Town,Sysop_Two,1-2-4,300,CM",
};

// A BBS in dir with an index, and a history h.db of two lists of kBody.
void MakeHistory(const std::string& dir) {
  CompileBbs(dir, "017", CrLfLines(kBody) + "\x1a");
  for (int day : {10, 17}) {
    Week week;
    week.year = 2020;
    week.day = day;
    week.body = kBody;
    week.first_line = FirstLine(2020, day, kBody);
    const std::string name = dir + "/list." + std::to_string(day);
    WriteFile(name, week.Bytes());
    const ProgramResult r =
        RunProgramIn(dir, KELPIEHISTORY_PROGRAM, {"--db", "h.db", "import", name});
    if (r.exit_code != 0) throw std::runtime_error("kelpiehistory: " + r.err);
  }
}

// Runs sql on dir's h.db, as a damaged file or a hand would leave it.
void Damage(const std::string& dir, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/h.db").c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// A resident size of the server's from /proc: "VmHWM" its peak, in KiB.
int64_t ResidentKib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

TEST(DamagedHistory, ARowLongerThanAnImportKeepsIs503AndTheRestIsServed) {
  struct Case {
    const char* what;
    std::string sql;
    int node_one, node_two, list;  // the statuses of 2:2/1, 2:2/2 and the first list
    int kelpiehistory;             // node 2:2/1's exit code
  };
  const Case cases[] = {
      {"a line of 255 bytes, as an import keeps one",
       "UPDATE versions SET line = ',1,' || substr(hex(zeroblob(200)), 1, 252) WHERE node = 1", 200,
       200, 200, 0},
      {"a line of 256 bytes",
       "UPDATE versions SET line = ',1,' || substr(hex(zeroblob(200)), 1, 253) WHERE node = 1", 503,
       200, 503, 27},
      {"a line of 100 KiB, which a reader does not read",
       "UPDATE versions SET line = hex(zeroblob(51200)) WHERE node = 1", 503, 200, 503, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeHistory(dir.path());
    Damage(dir.path(), c.sql);
    Server server(dir.path(), {"--history", "h.db"});
    ASSERT_NE(server.port(), 0) << server.err();
    const Got one = Get(server, "/api/history/node/2:2/1");
    EXPECT_EQ(one.status, c.node_one) << one.body;
    if (c.node_one == 503) {
      EXPECT_EQ(
          one.body,
          "{\"error\":\"history_unavailable\",\"message\":\"the history cannot be read now\"}\n");
    }
    EXPECT_EQ(Get(server, "/api/history/node/2:2/2").status, c.node_two);
    EXPECT_EQ(Get(server, "/api/history/list/2020-010").status, c.list);
    EXPECT_EQ(Get(server, "/api/history/list/2020-017").status, c.node_two);
    // The node's page still comes, its history section saying why not.
    const Got page = Get(server, "/node/2:2/1");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("The history cannot be read now.") != std::string::npos,
              c.node_one == 503);
    EXPECT_EQ(server.Stop(), 0);
    if (c.node_one == 503) {
      EXPECT_NE(server.err().find("h.db is damaged: "), std::string::npos) << server.err();
    }
    const ProgramResult r = RunProgramIn(dir.path(), KELPIEHISTORY_PROGRAM,
                                         {"--db", "h.db", "node", "2:2/1", "--json"});
    EXPECT_EQ(r.exit_code, c.kelpiehistory) << r.err;
    if (c.kelpiehistory != 0) {
      EXPECT_EQ(
          r.err.find("kelpiehistory: h.db is damaged: the line of 2:2/1 in the lists of 2020-010 to"
                     " 2020-017 is "),
          0u)
          << r.err;
      // As the message says: the lists removed and imported again.
      for (const std::vector<std::string>& args :
           std::vector<std::vector<std::string>>{{"remove", "2020-010"},
                                                 {"remove", "2020-017"},
                                                 {"import", "list.10", "list.17"},
                                                 {"node", "2:2/1"}}) {
        std::vector<std::string> full = {"--db", "h.db"};
        full.insert(full.end(), args.begin(), args.end());
        const ProgramResult step = RunProgramIn(dir.path(), KELPIEHISTORY_PROGRAM, full);
        EXPECT_EQ(step.exit_code, 0) << args[0] << ": " << step.err;
      }
    }
  }
}

TEST(DamagedHistory, AFirstLineLongerThanAnImportKeepsIs503ForEveryAnswer) {
  TempDir dir;
  MakeHistory(dir.path());
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(Get(server, "/api/history/node/2:2/1").status, 200);
  Damage(dir.path(), "UPDATE lists SET first_line = hex(zeroblob(500)) WHERE day = 10");
  for (const char* path :
       {"/api/history/node/2:2/1", "/api/history/list/2020-017", "/feed/2.atom"}) {
    EXPECT_EQ(Get(server, path).status, 503) << path;
  }
  EXPECT_EQ(Get(server, "/api/node/2:2/1").status, 200) << "the index is served as before";
  EXPECT_EQ(server.Stop(), 0);
  // Started on it, the server says at once that it cannot read it.
  Server again(dir.path(), {"--history", "h.db"});
  EXPECT_EQ(again.port(), 0);
  EXPECT_EQ(again.Stop(), 27);
  EXPECT_NE(
      again.err().find("h.db is damaged: the first line of the list of 2020-010 is 1000 bytes"),
      std::string::npos)
      << again.err();
}

// A row of 200 MB: the server answers 503 without reading it, its peak
// resident size staying far below the row's.
TEST(HeavyDamagedHistory, ARowOfHundredsOfMegabytesIs503InBoundedMemory) {
  TempDir dir;
  MakeHistory(dir.path());
  Damage(dir.path(), "UPDATE versions SET line = hex(zeroblob(100000000)) WHERE node = 1");
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(Get(server, "/api/history/node/2:2/2").status, 200);
  const int64_t before = ResidentKib(server.pid(), "VmHWM");
  for (const char* path : {"/api/history/node/2:2/1", "/api/history/list/2020-010"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Get(server, path).status, 503);
  }
  EXPECT_EQ(Get(server, "/api/history/node/2:2/2").status, 200);
  const int64_t after = ResidentKib(server.pid(), "VmHWM");
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 32 * 1024) << "KiB of peak resident size the damaged row cost";
  EXPECT_EQ(server.Stop(), 0);
}

// A list of 150,000 nodes whose every line is 255 control bytes, each six
// bytes of JSON: its changes would be 230 MB, and the answer stops at its
// bound, before the JSON is written whole.
TEST(HeavyDamagedHistory, AnAnswerPastItsBytesIs503BeforeItIsWritten) {
  TempDir dir;
  MakeHistory(dir.path());
  Damage(dir.path(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)"
         " INSERT INTO versions(zone, net, node, occurrence, first, last, sysop, line)"
         " SELECT 3, i / 50000, i % 50000, 0, 2020010, 2020010, 'X',"
         " substr(replace(hex(zeroblob(255)), '0', char(1)), 1, 255) FROM n");
  Server server(dir.path(), {"--history", "h.db"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(Get(server, "/api/history/node/2:2/2").status, 200);
  const int64_t before = ResidentKib(server.pid(), "VmHWM");
  const Got got = Get(server, "/api/history/list/2020-010");
  EXPECT_EQ(got.status, 503);
  EXPECT_EQ(Get(server, "/api/history/node/2:2/2").status, 200);
  const int64_t after = ResidentKib(server.pid(), "VmHWM");
  ASSERT_GT(before, 0);
  // The versions read (38 MB), as nodes (as much again) and 32 MiB of JSON.
  EXPECT_LT(after - before, 160 * 1024) << "KiB of peak resident size the answer cost";
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.err().find("the answer would be more than 33554432 bytes, and was stopped"),
            std::string::npos)
      << server.err();
}

}  // namespace
}  // namespace kelpie::test
