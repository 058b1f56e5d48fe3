// The test platform: its log, the faults it fires, and what it keeps from
// the platform beneath it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// Drives a FaultPlatform stacked on a real test host, so each test can compare what the caller was
// told with what reached the disk or the host's memory pool. A test adds faults first, then makes
// calls; a fault picks its call by operation, file name and count, and the log and the fired
// counter show what happened. The files live in a temporary directory shared by both layers.
// Calling SetUp again in a test gives a new host and an empty fault list, but keeps the directory.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = MakeTestHost(dir_.path(), &env_, 1000);
    // The fault platform gets only a raw pointer, so host_ must stay alive as long as calls go
    // through faults_.
    faults_ = std::make_unique<FaultPlatform>(host_.get());
  }

  // Creates name and writes each piece with its own call; the first error.
  int WritePieces(const std::string& name, const std::vector<std::string>& pieces) {
    FileHandle file = kNoFile;
    int error = faults_->Create(name, false, &file);
    if (error != kOk) return error;
    for (const std::string& piece : pieces) {
      error = faults_->Write(file, piece.data(), static_cast<uint32_t>(piece.size()));
      if (error != kOk) break;
    }
    // Closed even after a failed write, so the handle is not left open. The write's error wins
    // over the one from Close, since it came first.
    int closed = faults_->Close(file);
    return error != kOk ? error : closed;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Platform> host_;
  // Declared after host_ and so destroyed before it: members go in reverse order, and this one
  // points into the host.
  std::unique_ptr<FaultPlatform> faults_;
};

TEST_F(FaultTest, LogCountsEachOpPerFinalNameWithoutCase) {
  MakeDir(dir_ / "sub");
  void* block = nullptr;
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, faults_->Create("SUB\\NLINDEX.BAR", true, &file));
  ASSERT_EQ(kOk, faults_->Write(file, "abc", 3));
  ASSERT_EQ(kOk, faults_->Write(file, "def", 3));
  ASSERT_EQ(kOk, faults_->Seek(file, 1));
  ASSERT_EQ(kOk, faults_->Commit(file));
  ASSERT_EQ(kOk, faults_->Close(file));
  ASSERT_EQ(kOk, faults_->OpenReadOnly(".\\sub\\nlindex.bar", &file));
  char bytes[8];
  uint32_t got = 0;
  ASSERT_EQ(kOk, faults_->Read(file, bytes, sizeof bytes, &got));
  // The host refuses this write, yet it is logged below as the third one: a call counts whether or
  // not it succeeds.
  EXPECT_NE(kOk, faults_->Write(file, "x", 1));  // opened for reading only
  ASSERT_EQ(kOk, faults_->Close(file));
  ASSERT_EQ(kOk, faults_->Rename("sub/NLINDEX.BAR", "SUB\\NLINDEX.SL2"));
  ASSERT_EQ(kOk, faults_->Delete("SUB\\NLINDEX.SL2"));
  ASSERT_EQ(kOk, faults_->WriteConsole("hi", 2));
  ASSERT_EQ(kOk, faults_->Allocate(10, &block));
  faults_->Release(block, 10);
  ASSERT_EQ(kOk, faults_->Allocate(10, &block));
  faults_->Release(block, 10);

  struct Expected {
    FileOp op;
    const char* name;
    int nth;
  };
  // The name is logged as the caller spelled it, but counted by its last component without case.
  // So the write through ".\sub\nlindex.bar" is number 3, after two through "SUB\NLINDEX.BAR", and
  // its close is number 2. A rename is logged once, under the old name. The two Release calls
  // leave no entry.
  const Expected expected[] = {
      {FileOp::kCreate, "SUB\\NLINDEX.BAR", 1},
      {FileOp::kWrite, "SUB\\NLINDEX.BAR", 1},
      {FileOp::kWrite, "SUB\\NLINDEX.BAR", 2},
      {FileOp::kSeek, "SUB\\NLINDEX.BAR", 1},
      {FileOp::kCommit, "SUB\\NLINDEX.BAR", 1},
      {FileOp::kClose, "SUB\\NLINDEX.BAR", 1},
      {FileOp::kOpen, ".\\sub\\nlindex.bar", 1},
      {FileOp::kRead, ".\\sub\\nlindex.bar", 1},
      {FileOp::kWrite, ".\\sub\\nlindex.bar", 3},
      {FileOp::kClose, ".\\sub\\nlindex.bar", 2},
      {FileOp::kRename, "sub/NLINDEX.BAR", 1},
      {FileOp::kDelete, "SUB\\NLINDEX.SL2", 1},
      {FileOp::kConsole, "CON", 1},
      {FileOp::kAllocate, "", 1},
      {FileOp::kAllocate, "", 2},
  };
  // An assertion, not an expectation: with a shorter log the loop would index past its end.
  ASSERT_EQ(std::size(expected), faults_->log().size());
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // Compared as words so that a mismatch prints the operation's name rather than a bare enum
    // value.
    EXPECT_STREQ(FileOpName(expected[i].op), FileOpName(faults_->log()[i].op));
    EXPECT_EQ(expected[i].name, faults_->log()[i].name);
    EXPECT_EQ(expected[i].nth, faults_->log()[i].nth);
  }
  // The refused write above was the host's own error, which does not count as a fired fault.
  EXPECT_EQ(0, faults_->faults_fired());
}

TEST(FileOpNameTest, Names) {
  EXPECT_STREQ("open", FileOpName(FileOp::kOpen));
  EXPECT_STREQ("create", FileOpName(FileOp::kCreate));
  EXPECT_STREQ("read", FileOpName(FileOp::kRead));
  EXPECT_STREQ("write", FileOpName(FileOp::kWrite));
  EXPECT_STREQ("seek", FileOpName(FileOp::kSeek));
  EXPECT_STREQ("commit", FileOpName(FileOp::kCommit));
  EXPECT_STREQ("close", FileOpName(FileOp::kClose));
  EXPECT_STREQ("delete", FileOpName(FileOp::kDelete));
  EXPECT_STREQ("rename", FileOpName(FileOp::kRename));
  EXPECT_STREQ("console", FileOpName(FileOp::kConsole));
  EXPECT_STREQ("allocate", FileOpName(FileOp::kAllocate));
}

struct WriteFaultCase {
  const char* label;
  Fault fault;
  int error;             // what the run of four writes ends with
  const char* contents;  // what the file holds after it
  int fired;
};

// Builds a fault for the nth write to name. It reports kErrWriteShort unless the test changes
// error afterwards; that code alone does not make the write partial, short_write does.
Fault WriteFault(const char* name, int nth, bool persist = false, bool short_write = false) {
  Fault fault;
  fault.op = FileOp::kWrite;
  fault.name = name;
  fault.nth = nth;
  fault.error = kErrWriteShort;
  fault.persist = persist;
  fault.short_write = short_write;
  return fault;
}

TEST_F(FaultTest, WriteFaults) {
  // Contents follow from where the run stops. A fault on write 2 leaves "1111", as WritePieces
  // gives up at the first error. With short_write on write 3, two of its four bytes get out: 4 + 4
  // + 2 gives "1111222233". A fault that matches no call leaves all 16 bytes and a fired count of
  // 0.
  const WriteFaultCase cases[] = {
      {"the second write", WriteFault("NLINDEX.BAR", 2), kErrWriteShort, "1111", 1},
      {"the name in another case and path", WriteFault("C:\\BBS\\nlindex.bar", 3), kErrWriteShort,
       "11112222", 1},
      {"any name", WriteFault("", 4), kErrWriteShort, "111122223333", 1},
      {"another file", WriteFault("NLINDEX.SL2", 1), kOk, "1111222233334444", 0},
      {"beyond the last write", WriteFault("NLINDEX.BAR", 5), kOk, "1111222233334444", 0},
      {"half of the third", WriteFault("NLINDEX.BAR", 3, false, true), kErrWriteShort, "1111222233",
       1},
  };
  for (const WriteFaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the fault, the write count and the fired count of the case before. NLINDEX.BAR itself
    // is still there from that case; Create truncates it.
    SetUp();
    faults_->AddFault(c.fault);
    EXPECT_EQ(c.error, WritePieces("NLINDEX.BAR", {"1111", "2222", "3333", "4444"}));
    EXPECT_EQ(c.contents, ReadFile(dir_ / "NLINDEX.BAR"));
    EXPECT_EQ(c.fired, faults_->faults_fired());
  }
}

TEST_F(FaultTest, FaultFiresOnceUnlessItPersists) {
  Fault once = WriteFault("A.DAT", 2);
  faults_->AddFault(once);
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, faults_->Create("A.DAT", false, &file));
  EXPECT_EQ(kOk, faults_->Write(file, "1", 1));
  EXPECT_EQ(kErrWriteShort, faults_->Write(file, "2", 1));
  // The count has moved on to 3 and the fault is spent, so this write goes through. The file ends
  // as "13", with only the failed byte missing.
  EXPECT_EQ(kOk, faults_->Write(file, "3", 1));
  EXPECT_EQ(kOk, faults_->Close(file));
  EXPECT_EQ("13", ReadFile(dir_ / "A.DAT"));

  Fault persist = WriteFault("B.DAT", 2, true);
  persist.error = kErrAccessDenied;
  faults_->AddFault(persist);
  ASSERT_EQ(kOk, faults_->Create("B.DAT", false, &file));
  EXPECT_EQ(kOk, faults_->Write(file, "1", 1));
  EXPECT_EQ(kErrAccessDenied, faults_->Write(file, "2", 1));
  // A persisting fault matches from its nth call onward, so write 3 fails as write 2 did. Each
  // failure adds to the fired count: one from A.DAT and two from B.DAT make 3.
  EXPECT_EQ(kErrAccessDenied, faults_->Write(file, "3", 1));
  EXPECT_EQ(kOk, faults_->Close(file));
  EXPECT_EQ("1", ReadFile(dir_ / "B.DAT"));
  EXPECT_EQ(3, faults_->faults_fired());
}

TEST_F(FaultTest, FiredFaultLeavesTheHostAlone) {
  WriteFile(dir_ / "old.sl2", "old");
  WriteFile(dir_ / "new.bar", "new");
  // One fault per operation, each hitting the first call of its kind.
  for (FileOp op : {FileOp::kCreate, FileOp::kDelete, FileOp::kRename, FileOp::kOpen}) {
    Fault fault;
    fault.op = op;
    fault.error = kErrAccessDenied;
    faults_->AddFault(fault);
  }
  FileHandle file = kNoFile;
  EXPECT_EQ(kErrAccessDenied, faults_->Create("MADE.DAT", true, &file));
  EXPECT_EQ(kNoFile, file);
  EXPECT_EQ(kErrAccessDenied, faults_->Delete("OLD.SL2"));
  EXPECT_EQ(kErrAccessDenied, faults_->Rename("NEW.BAR", "OLD.SL2"));
  EXPECT_EQ(kErrAccessDenied, faults_->OpenReadOnly("NEW.BAR", &file));
  EXPECT_EQ(kNoFile, file);
  // Had any call reached the host, this would show it: MADE.DAT would be listed, old.sl2 would be
  // gone, or new.bar would have taken its place and its contents.
  EXPECT_EQ((std::vector<std::string>{"new.bar", "old.sl2"}), ListDir(dir_.path()));
  EXPECT_EQ("old", ReadFile(dir_ / "old.sl2"));
  EXPECT_EQ(4, faults_->faults_fired());
}

TEST_F(FaultTest, FailedCloseStillLetsGoOfTheFile) {
  Fault fault;
  fault.op = FileOp::kClose;
  fault.error = kErrGeneralFailure;
  faults_->AddFault(fault);
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, faults_->Create("NLINDEX.$$$", true, &file));
  EXPECT_EQ(kErrGeneralFailure, faults_->Close(file));
  // Asked of the host directly: the handle is already closed there, so the injected error was
  // reported on top of a real close.
  EXPECT_EQ(kErrFileNotOpen, host_->Close(file));
  // The lock went with it: the next run gets in.
  ASSERT_EQ(kOk, faults_->Create("NLINDEX.$$$", true, &file));
  EXPECT_EQ(kOk, faults_->Close(file));
}

TEST_F(FaultTest, ReadAndOtherHandleFaults) {
  WriteFile(dir_ / "NODELIST.123", "0123456789");
  // Each operation keeps its own count, so all three faults wait for the second call of their
  // kind, however the reads, seeks and commits are interleaved.
  for (FileOp op : {FileOp::kRead, FileOp::kSeek, FileOp::kCommit}) {
    Fault fault;
    fault.op = op;
    fault.name = "nodelist.123";
    fault.nth = 2;
    fault.error = kErrGeneralFailure;
    faults_->AddFault(fault);
  }
  FileHandle file = kNoFile;
  ASSERT_EQ(kOk, faults_->OpenExisting("NODELIST.123", kOpenModeReadWriteDenyNone, &file));
  char bytes[4];
  uint32_t got = 0;
  EXPECT_EQ(kOk, faults_->Read(file, bytes, 4, &got));
  EXPECT_EQ(4u, got);
  EXPECT_EQ(kErrGeneralFailure, faults_->Read(file, bytes, 4, &got));
  // A failed read must reset the count, or the caller would take the 4 left from the read before
  // as fresh bytes.
  EXPECT_EQ(0u, got);
  EXPECT_EQ(kOk, faults_->Seek(file, 0));
  // Had this seek reached the host, the next read would start at offset 8 of the ten bytes and
  // return just "89".
  EXPECT_EQ(kErrGeneralFailure, faults_->Seek(file, 8));
  EXPECT_EQ(kOk, faults_->Read(file, bytes, 4, &got));
  EXPECT_EQ("0123", std::string(bytes, got));  // the failed seek did not move
  EXPECT_EQ(kOk, faults_->Commit(file));
  EXPECT_EQ(kErrGeneralFailure, faults_->Commit(file));
  EXPECT_EQ(kOk, faults_->Close(file));
  EXPECT_EQ(3, faults_->faults_fired());
}

TEST_F(FaultTest, ConsoleAndErrorsAreCaptured) {
  Fault fault;
  fault.op = FileOp::kConsole;
  fault.nth = 2;
  fault.error = kErrGeneralFailure;
  faults_->AddFault(fault);
  // A copy, so it keeps kErrGeneralFailure as its error; with short_write set, the third console
  // write reports kErrWriteShort all the same.
  Fault half = fault;
  half.nth = 3;
  half.short_write = true;
  faults_->AddFault(half);
  EXPECT_EQ(kOk, faults_->WriteConsole("Kelpie\r\n", 8));
  EXPECT_EQ(kErrGeneralFailure, faults_->WriteConsole("lost", 4));
  // Half of the six bytes go out, which is the "abc" in the captured text. "lost" failed whole and
  // leaves nothing there.
  EXPECT_EQ(kErrWriteShort, faults_->WriteConsole("abcdef", 6));
  EXPECT_EQ(kOk, faults_->WriteConsole("\a", 1));
  faults_->WriteErrorLine("kelpie: error 101 writing NLINDEX.BAR (disk full)");
  EXPECT_EQ(std::string("Kelpie\r\nabc\a"), faults_->console());
  EXPECT_EQ("kelpie: error 101 writing NLINDEX.BAR (disk full)\n", faults_->errors());
}

TEST_F(FaultTest, AllocationFault) {
  Fault fault;
  fault.op = FileOp::kAllocate;
  fault.nth = 2;
  fault.error = kErrNoMemory;
  faults_->AddFault(fault);
  void* first = nullptr;
  // Starts as a non-null pointer so the check below proves that a failed allocation clears it.
  void* second = &first;
  void* third = nullptr;
  EXPECT_EQ(kOk, faults_->Allocate(16, &first));
  EXPECT_EQ(kErrNoMemory, faults_->Allocate(16, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(kOk, faults_->Allocate(16, &third));
  EXPECT_EQ(1000 - 32, faults_->FreeMemory());  // only the granted ones are charged
  faults_->Release(first, 16);
  faults_->Release(third, 16);
  EXPECT_EQ(1000, host_->FreeMemory());
}

// Charges are rounded up to a multiple of 8: 38 costs 40, 57 costs 64, and 56 costs 56.
TEST_F(FaultTest, OwnPoolChargesWithTheInnerRounding) {
  void* before = nullptr;
  ASSERT_EQ(kOk, faults_->Allocate(38, &before));  // from the host's pool
  EXPECT_EQ(1000 - 40, host_->FreeMemory());

  // From here on allocations are charged to a separate pool of 100 bytes. The block in before was
  // charged to the host and must still be credited there when released.
  faults_->SetPoolBytes(100);
  EXPECT_EQ(100, faults_->FreeMemory());
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(kOk, faults_->Allocate(38, &a));
  std::memset(a, 1, 38);
  EXPECT_EQ(60, faults_->FreeMemory());
  // 60 bytes are left, so 57 would fit unrounded; its charge of 64 does not. The next request, 56,
  // fits and leaves 4.
  EXPECT_EQ(kErrNoMemory, faults_->Allocate(57, &b));  // 64 with the rounding
  EXPECT_EQ(nullptr, b);
  ASSERT_EQ(kOk, faults_->Allocate(56, &b));
  EXPECT_EQ(4, faults_->FreeMemory());
  EXPECT_EQ(1000 - 40, host_->FreeMemory());  // the host's pool is not touched

  // Release is given the size that was asked for, not the rounded one, and credits the rounded
  // charge: 4 + 40 + 56 is 100 again.
  faults_->Release(a, 38);
  faults_->Release(b, 56);
  EXPECT_EQ(100, faults_->FreeMemory());
  faults_->Release(before, 38);  // goes back where it came from
  EXPECT_EQ(1000, host_->FreeMemory());

  // Larger than the host's own pool, and capped as a 32-bit count.
  faults_->SetPoolBytes(int64_t{5} << 30);
  EXPECT_EQ(INT32_MAX, faults_->FreeMemory());
  // The host's pool holds 1000 bytes, so a grant of 5000 shows that its limit no longer applies.
  ASSERT_EQ(kOk, faults_->Allocate(5000, &a));
  faults_->Release(a, 5000);
}

TEST_F(FaultTest, SearchAndEnvironmentPassThrough) {
  env_["RIVUV"] = "C:\\BBS";
  SetUp();  // the host takes its environment when it is made
  WriteFile(dir_ / "nodelist.123", "");
  std::vector<FoundFile> found;
  faults_->FindFiles("NODELIST.*", 0, &found);
  ASSERT_EQ(1u, found.size());
  // The file is lower case on disk, but the search reports it in upper case, as the host does.
  EXPECT_EQ("NODELIST.123", found[0].name);
  std::string value;
  EXPECT_TRUE(faults_->GetEnv("RIVUV", &value));
  EXPECT_EQ("C:\\BBS", value);
  EXPECT_STREQ("kelpie", faults_->profile().program_name);
  // Searches, environment lookups and the profile are not logged.
  EXPECT_TRUE(faults_->log().empty());
}

}  // namespace
}  // namespace kelpie::test
