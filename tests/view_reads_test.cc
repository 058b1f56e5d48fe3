// What kelpieview reads: lookups cost a logarithmic number of small reads,
// the length of a file is one query of the host, a failed operation ends the run
// with its error number, and nothing is ever written.
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/run.h"
#include "gtest/gtest.h"
#include "nodes/index_view.h"
#include "platform/read_only_platform.h"
#include "tests/view_fixture.h"

namespace kelpie::test {
namespace {

struct Reads {
  int count = 0;
  int64_t bytes = 0;
};

Reads ReadsOf(const std::vector<LoggedOp>& log, const std::string& name) {
  Reads reads;
  for (const LoggedOp& op : log) {
    if (op.op == FileOp::kRead && op.name == name) {
      ++reads.count;
      reads.bytes += op.amount;
    }
  }
  return reads;
}

int Log2(double x) { return static_cast<int>(std::ceil(std::log2(x))); }

// One zone of `nets` nets of `per_net` nodes, every sysop name different.
NodelistBuilder LargeNodelist(int nets, int per_net) {
  NodelistBuilder list(1);
  list.Node("Zone", "1", "Zone_One,Here,Zora_Zone,1-1,9600,CM", 1, 1, 0);
  int i = 0;
  for (int net = 100; net < 100 + nets; ++net) {
    list.Node("Host", std::to_string(net), "Net,Town,Hal_Host" + std::to_string(net) + ",1,9600,",
              1, static_cast<uint16_t>(net), 0);
    for (int node = 1; node < per_net; ++node, ++i) {
      std::string name =
          std::string(1, static_cast<char>('A' + (i * 7) % 26)) + "sysop_" + std::to_string(i);
      list.Node("", std::to_string(node), "Bbs,Town," + name + ",1-2,9600,CM", 1,
                static_cast<uint16_t>(net), static_cast<uint16_t>(node));
    }
  }
  return list;
}

TEST(ViewReads, LookupsCostALogarithmicNumberOfSmallReads) {
  const NodelistBuilder list = LargeNodelist(60, 100);  // 6001 nodes
  ViewBbs bbs;
  bbs.Write("NODELIST.001", list.text());
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  const double nodes = static_cast<double>(list.nodes().size());
  const double length = static_cast<double>(bbs.Read("NLINDEX.SL2").size());
  // The length (an exponential and a binary search), the header and the
  // table, the split of the sections, and the search in one section: for an
  // address the two ends of its net's entry range and the range in one read,
  // for a name the search and the entry behind the last match.
  const int index_bound = 2 * Log2(length) + 2 + 2 + Log2(2 * nodes) + 2 * Log2(nodes) + 2;

  for (const FixtureNode& node :
       {list.nodes()[0], list.nodes()[1], list.nodes()[2999], list.nodes()[6000]}) {
    std::vector<LoggedOp> log;
    ProgramResult r = bbs.ViewInProcess({node.Address()}, {}, &log);
    ASSERT_EQ(r.exit_code, 0) << node.Address() << r.err;
    ASSERT_EQ(r.out.substr(0, r.out.find("  Role      ")), NodeBlock(node, "NODELIST.001"));
    Reads index = ReadsOf(log, "NLINDEX.SL2");
    EXPECT_LE(index.count, index_bound) << node.Address();
    // Single entries, and once the 100 entries of the node's net.
    EXPECT_LE(index.bytes, 47 + 1 + 12 * index_bound + 12 * 100);
    // The rest of its line, the list's first line, its net's header line,
    // the net's listing (within two buffers), and the way back to the
    // Region or Zone line above it in doubling pieces (here the Zone line
    // at the top: no Region lines).
    Reads text = ReadsOf(log, "NODELIST.001");
    const double back = static_cast<double>(node.rest_offset);
    EXPECT_LE(text.count, 5 + Log2(back / 4096 + 1) + 1) << node.Address();
    EXPECT_LE(text.bytes, static_cast<int64_t>(node.rest.size()) + 255 + 256 + 2 * 65520 +
                              2 * node.rest_offset + 65536)
        << node.Address();
  }

  // By name: every probe reads its entry and the rest of its line.
  for (size_t i : {size_t{1}, size_t{1234}, size_t{5999}}) {  // no name a prefix of another
    const FixtureNode& node = list.nodes()[i];
    std::vector<LoggedOp> log;
    ProgramResult r = bbs.ViewInProcess({"--sysop", ShownNodeOf(node.rest).sysop}, {}, &log);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out, NodeBlock(node, "NODELIST.001"));
    // The search, then the found node's net as an address lookup reads it.
    Reads index = ReadsOf(log, "NLINDEX.SL2");
    EXPECT_LE(index.count, index_bound + 1 + 2 * Log2(nodes) + 1);
    Reads text = ReadsOf(log, "NODELIST.001");
    const double back = static_cast<double>(node.rest_offset);
    EXPECT_LE(text.count, Log2(nodes) + 2 + 4 + Log2(back / 4096 + 1) + 1);
  }
  // A name that no one has costs the search and one look behind it.
  std::vector<LoggedOp> log;
  ProgramResult r = bbs.ViewInProcess({"--sysop", "Nobody at all"}, {}, &log);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_LE(ReadsOf(log, "NODELIST.001").count, Log2(nodes) + 1);
}

TEST(ViewReads, TheLengthOfAFileIsOneQueryAndNoRead) {
  TempDir dir;
  std::map<std::string, std::string> env;
  std::unique_ptr<Platform> host = MakeTestHost(dir.path(), &env, -2, KelpieViewProfile());
  for (int64_t length : {0, 1, 13, 4096, 65536, 200001}) {
    WriteFile(dir / "F", std::string(static_cast<size_t>(length), 'x'));
    FaultPlatform platform(host.get());
    RunContext run(platform);
    FileHandle file = kNoFile;
    ASSERT_EQ(platform.OpenReadOnly("F", &file), 0);
    ASSERT_EQ(platform.Seek(file, 7), 0);
    EXPECT_EQ(view::FileLength(run, file, "F"), length);
    EXPECT_EQ(platform.CountOps(FileOp::kRead, "F"), 0) << length;
    EXPECT_EQ(platform.CountOps(FileOp::kSize, "F"), 1) << length;
    // The position stays where it was.
    char byte = 0;
    uint32_t got = 0;
    ASSERT_EQ(platform.Read(file, &byte, 1, &got), 0);
    EXPECT_EQ(got, length > 7 ? 1u : 0u) << length;
    platform.Close(file);
  }
  // A file grown while it is open is measured as it is now, after a read
  // that filled the host's read-ahead.
  WriteFile(dir / "G", "abc");
  FileHandle file = kNoFile;
  ASSERT_EQ(host->OpenReadOnly("G", &file), 0);
  char bytes[3];
  uint32_t got = 0;
  ASSERT_EQ(host->Read(file, bytes, 1, &got), 0);
  WriteFile(dir / "G", std::string(5000, 'y'));
  int64_t size = 0;
  EXPECT_EQ(host->FileSize(file, &size), 0);
  EXPECT_EQ(size, 5000);
  host->Close(file);
  EXPECT_EQ(host->FileSize(file, &size), kErrFileNotOpen);
  EXPECT_EQ(size, 0);
}

TEST(ViewReads, AFailedOperationEndsTheRunWithItsErrorNumber) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    Fault fault;
    std::string err;
  };
  const Case cases[] = {
      {{"2:240/1"},
       {FileOp::kOpen, "NLINDEX.SL2", 1, kErrAccessDenied},
       "kelpieview: error 5 opening NLINDEX.SL2 (access denied)\n"},
      {{"2:240/1"},
       {FileOp::kRead, "NLINDEX.SL2", 8, kErrGeneralFailure},
       "kelpieview: error 31 reading NLINDEX.SL2 (general failure)\n"},
      {{"2:240/1"},
       {FileOp::kSize, "NLINDEX.SL2", 1, kErrGeneralFailure},
       "kelpieview: error 31 measuring NLINDEX.SL2 (general failure)\n"},
      {{"--check"},
       {FileOp::kSize, "NODELIST.123", 1, kErrAccessDenied},
       "kelpieview: error 5 measuring NODELIST.123 (access denied)\n"},
      {{"--sysop", "Ann"},
       {FileOp::kRead, "NODELIST.123", 2, kErrAccessDenied},
       "kelpieview: error 5 reading NODELIST.123 (access denied)\n"},
      {{"--check"},
       {FileOp::kRead, "OTHER.045", 3, kErrAccessDenied},
       "kelpieview: error 5 reading OTHER.045 (access denied)\n"},
      {{"--check"},
       {FileOp::kOpen, "NODELIST.123", 1, kErrSharingViolation},
       "kelpieview: error 32 opening NODELIST.123 (sharing violation)\n"},
      {{},
       {FileOp::kSeek, "NLINDEX.SL2", 3, kErrAccessDenied},
       "kelpieview: error 5 seeking NLINDEX.SL2 (access denied)\n"},
  };
  for (const Case& c : cases) {
    std::vector<LoggedOp> log;
    ProgramResult r = bbs.ViewInProcess(c.args, {c.fault}, &log);
    EXPECT_EQ(r.exit_code, c.fault.error) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "nothing is printed before everything is read";
  }

  // For real: a directory where a nodelist should be cannot be opened.
  ASSERT_EQ(std::remove(bbs.Path("OTHER.045").c_str()), 0);
  MakeDir(bbs.Path("OTHER.045"));
  ProgramResult r = bbs.View({"--check"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, "kelpieview: error 5 opening OTHER.045 (access denied)\n");
}

// Every read --check makes of a nodelist, failed in turn (the scan of its
// lines, and the whole names read back afterwards): the run ends with the
// error and prints nothing.
TEST(ViewReads, EachFailedReadOfANodelistEndsTheCheck) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  for (const std::string file : {"NODELIST.123", "OTHER.045"}) {
    std::vector<LoggedOp> log;
    ASSERT_EQ(bbs.ViewInProcess({"--check"}, {}, &log).exit_code, 0);
    // At least the scan of its lines and one read of whole names back.
    const int reads = ReadsOf(log, file).count;
    EXPECT_GE(reads, 2) << file;
    for (int nth = 1; nth <= reads; ++nth) {
      ProgramResult r =
          bbs.ViewInProcess({"--check"}, {{FileOp::kRead, file, nth, kErrGeneralFailure}});
      EXPECT_EQ(r.exit_code, kErrGeneralFailure) << file << " read " << nth;
      EXPECT_EQ(r.err, "kelpieview: error 31 reading " + file + " (general failure)\n")
          << file << " read " << nth;
      EXPECT_EQ(r.out, "");
    }
  }
}

// The guard under every run: existing files are opened for reading only,
// so a read-only file opens, and nothing can be created or changed.
TEST(ViewReads, TheGuardOpensForReadingOnlyAndRefusesEveryChange) {
  TempDir dir;
  std::map<std::string, std::string> env;
  std::unique_ptr<Platform> host = MakeTestHost(dir.path(), &env, -2, KelpieViewProfile());
  WriteFile(dir / "RO.TXT", "abc");
  ASSERT_EQ(chmod((dir / "RO.TXT").c_str(), 0444), 0);
  FileHandle file = kNoFile;
  ASSERT_EQ(host->OpenExisting("RO.TXT", kOpenModeReadWriteDenyNone, &file), kErrAccessDenied);

  ReadOnlyPlatform guard(*host);
  ASSERT_EQ(guard.OpenExisting("RO.TXT", kOpenModeReadWriteDenyNone, &file), kOk);
  char bytes[3];
  uint32_t got = 0;
  EXPECT_EQ(guard.Read(file, bytes, 3, &got), kOk);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(guard.Write(file, "x", 1), kErrAccessDenied);
  EXPECT_EQ(guard.Commit(file), kErrAccessDenied);
  EXPECT_EQ(guard.Close(file), kOk);
  FileHandle created = 7;
  EXPECT_EQ(guard.Create("NEW.TXT", false, &created), kErrAccessDenied);
  EXPECT_EQ(created, kNoFile);
  EXPECT_EQ(guard.Delete("RO.TXT"), kErrAccessDenied);
  EXPECT_EQ(guard.Rename("RO.TXT", "X.TXT"), kErrAccessDenied);
  EXPECT_EQ(guard.SetFileTime("RO.TXT", 0), kErrAccessDenied);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"RO.TXT"});
  EXPECT_EQ(ReadFile(dir / "RO.TXT"), "abc");
}

}  // namespace
}  // namespace kelpie::test
