// Every file and console operation of a run failed in turn, on the test
// platform: the run ends with that operation's error number, and the
// directory holds either what it held before or the complete new list,
// never a part of one.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nodediff/run.h"
#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "tests/nodediff_archives.h"
#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

const int64_t kFriday = UtcSeconds(1996, 12, 20, 0, 10);
const int64_t kWeek = 7 * 24 * 3600;

std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir / "NL")) files[name] = ReadFile(dir / ("NL/" + name));
  return files;
}

// Two weeks behind: NODELIST.355, then NODEDIFF.362 and NODEDIFF.003, so
// that a run writes, reads back and deletes a list in between.
class FaultedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ListGenerator generator(91);
    list355_ = MakeList("Friday, December 20, 1996", 355, generator.Body(40));
    ListText list362;
    generator.MakeDiff(list355_, "Friday, December 27, 1996", 362, &list362, &diff362_);
    generator.MakeDiff(list362, "Friday, January 3, 1997", 3, &list003_, &diff003_);
  }

  // Packed, the first diff is a ZIP and the second an ARC (a ZIP as well
  // where arc is not installed).
  void LayOut(const TempDir& dir) const {
    MakeDir(dir / "NL");
    WriteFile(dir / "NL/NODELIST.355", list355_.Bytes());
    SetMtime(dir / "NL/NODELIST.355", kFriday);
    const std::string first = packed_ ? "NL/NODEDIFF.Z62" : "NL/NODEDIFF.362";
    const std::string second = packed_ ? "NL/NODEDIFF.A03" : "NL/NODEDIFF.003";
    WriteFile(dir / first, packed_ ? Zip({{"NODEDIFF.362", diff362_}}) : diff362_);
    SetMtime(dir / first, kFriday + kWeek);
    WriteFile(dir / second, !packed_ ? diff003_ : !arc003_.empty() ? arc003_ : zip003_);
    SetMtime(dir / second, kFriday + 2 * kWeek);
  }

  // Runs kelpiediff in dir on the test platform with the given faults.
  int Run(const TempDir& dir, const std::vector<Fault>& faults, std::vector<LoggedOp>* log,
          std::string* errors) const {
    const std::map<std::string, std::string> env;
    std::unique_ptr<Platform> host = MakeTestHost(dir.path(), &env, -2, KelpieDiffProfile());
    FaultPlatform platform(host.get());
    for (const Fault& fault : faults) platform.AddFault(fault);
    int code = nodediff::RunKelpieDiff(platform, {"--remove-old", "NL/NODELIST"});
    if (log != nullptr) *log = platform.log();
    if (errors != nullptr) *errors = platform.errors();
    EXPECT_EQ(platform.faults_fired() > 0, !faults.empty());
    return code;
  }

  void CheckEveryFault();

  bool packed_ = false;
  std::string arc003_;
  std::string zip003_;
  ListText list355_;
  ListText list003_;
  std::string diff362_;
  std::string diff003_;
};

void FaultedRun::CheckEveryFault() {
  TempDir clean;
  LayOut(clean);
  const auto before = Snapshot(clean);
  std::vector<LoggedOp> log;
  std::string errors;
  ASSERT_EQ(Run(clean, {}, &log, &errors), 0) << errors;
  const auto done = Snapshot(clean);
  ASSERT_EQ(done.at("NODELIST.003"), list003_.Bytes());
  ASSERT_EQ(done.count("NODELIST.355"), 0u);

  // Where the new list takes its name, and where the old one goes.
  size_t renamed = log.size();
  size_t removed = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].op == FileOp::kRename) renamed = i;
    if (log[i].op == FileOp::kDelete && log[i].name == "NL/NODELIST.355") removed = i;
  }
  ASSERT_LT(renamed, removed);
  ASSERT_LT(removed, log.size());

  std::set<FileOp> kinds;
  for (size_t i = 0; i < log.size(); ++i) {
    std::vector<Fault> variants;
    Fault fault;
    fault.op = log[i].op;
    fault.name = log[i].op == FileOp::kConsole ? "CON" : log[i].name;
    // The directory an ARC is unpacked in has a fresh name each run.
    if (log[i].op == FileOp::kRemoveDir) fault.name = "";
    fault.nth = log[i].nth;
    fault.error = kErrGeneralFailure;
    variants.push_back(fault);
    if (fault.op == FileOp::kWrite || fault.op == FileOp::kConsole) {
      fault.short_write = true;
      fault.error = kErrWriteShort;
      variants.push_back(fault);
    }
    for (const Fault& variant : variants) {
      SCOPED_TRACE(std::string(FileOpName(variant.op)) + " #" + std::to_string(variant.nth) +
                   " of " + variant.name + (variant.short_write ? " (short)" : ""));
      TempDir dir;
      LayOut(dir);
      std::string errors;
      int code = Run(dir, {variant}, nullptr, &errors);
      EXPECT_EQ(code, variant.error);
      EXPECT_NE(errors.find("kelpiediff: error " + std::to_string(variant.error) + " "),
                std::string::npos)
          << errors;
      auto files = Snapshot(dir);
      if (i <= renamed) {
        EXPECT_EQ(files, before);
      } else {
        auto expected = done;
        if (i <= removed) expected["NODELIST.355"] = list355_.Bytes();
        EXPECT_EQ(files, expected);
      }
      kinds.insert(variant.op);
    }
  }
  // Every kind of operation the run does was failed at least once.
  std::set<FileOp> expected = {FileOp::kOpen,    FileOp::kCreate, FileOp::kRead,   FileOp::kWrite,
                               FileOp::kCommit,  FileOp::kClose,  FileOp::kDelete, FileOp::kRename,
                               FileOp::kSetTime, FileOp::kConsole};
  if (packed_) expected.insert(FileOp::kSeek);
  if (packed_ && HaveArc()) {
    expected.insert({FileOp::kMakeDir, FileOp::kRun, FileOp::kRemoveDir});
  }
  EXPECT_EQ(kinds, expected);
}

TEST_F(FaultedRun, EachOperationFailingLeavesNoPartOfAList) { CheckEveryFault(); }

// The same with the diffs packed: the archives' bytes, the directory an
// ARC is unpacked in and the program that unpacks it are failed in turn too.
TEST_F(FaultedRun, EachOperationFailingOnPackedDiffsLeavesNoPartOfAList) {
  packed_ = true;
  // Made once: arc stores the time it packed at.
  if (HaveArc()) arc003_ = Arc("NODEDIFF.003", diff003_);
  zip003_ = Zip({{"NODEDIFF.003", diff003_}});
  CheckEveryFault();
}

}  // namespace
}  // namespace kelpie::test
