// DOS names mapped to host paths: drives, separators, case, dots, and the
// names that creating and renaming leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace kelpie {
namespace {

using test::ListDir;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Checks which host file a DOS name reaches, and which name is on disk after a create, rename or
// delete. Each test lays out files in a fresh temporary directory, builds a platform on it with
// Make, and then works through DOS names only. ReadThrough and CreateWith run whole open, transfer
// and close sequences and return the first error as a value, so that tables and single checks can
// compare it. Results are then confirmed on the host side with ListDir and ReadFile, which show
// the real spelling. Tests that need drive mappings either fill env_ or change the process
// environment.
class NamesTest : public ::testing::Test {
 protected:
  std::unique_ptr<Platform> Make(const std::string& base_dir) {
    // The pool is empty, as nothing in these tests calls Allocate. The platform gets the address
    // of env_, so the fixture's map has to outlive it.
    return test::MakeTestHost(base_dir, &env_, 0);
  }

  // The whole of a file read through the platform, or the error that stopped it.
  static int ReadThrough(Platform* platform, const std::string& name, std::string* bytes) {
    FileHandle file = kNoFile;
    int error = platform->OpenReadOnly(name, &file);
    if (error != kOk) return error;
    bytes->clear();
    char chunk[256];
    uint32_t got = 0;
    do {
      error = platform->Read(file, chunk, sizeof chunk, &got);
      // A short read marks the end. A file of exactly 256 bytes therefore takes a second read,
      // which gets 0 bytes and ends the loop.
      bytes->append(chunk, got);
    } while (error == kOk && got == sizeof chunk);
    platform->Close(file);
    return error;
  }

  static int CreateWith(Platform* platform, const std::string& name, const std::string& bytes) {
    FileHandle file = kNoFile;
    int error = platform->Create(name, false, &file);
    if (error != kOk) return error;
    error = platform->Write(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Closed even after a failed write, so no handle is left open; the write's error is then
    // reported before the close's.
    int closed = platform->Close(file);
    return error != kOk ? error : closed;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

struct LookupCase {
  std::string name;
  int error;             // expected from OpenReadOnly
  const char* contents;  // the file found, when error is 0
};

// Each file holds its own path or a label as its contents, so the bytes read tell which of several
// names differing only in case was opened. Upper case sorts first in byte order, which is why
// NODELIST.123 finds NodeList.123 and SUB finds Sub.
TEST_F(NamesTest, NamesFindTheirHostFiles) {
  MakeDir(dir_ / "Sub");
  MakeDir(dir_ / "sub");
  WriteFile(dir_ / "Sub/File.txt", "Sub/File.txt");
  WriteFile(dir_ / "sub/file.txt", "sub/file.txt");
  WriteFile(dir_ / "nodelist.123", "nodelist.123");
  WriteFile(dir_ / "NodeList.123", "NodeList.123");
  WriteFile(dir_ / "NODE123", "NODE123");
  MakeDir(dir_ / "drive_c/NL");
  WriteFile(dir_ / "drive_c/NL/NODELIST.200", "drive c");
  env_["KELPIE_DRIVE_C"] = dir_ / "drive_c";
  env_["KELPIE_DRIVE_E"] = "";
  std::string absolute = dir_.path();
  // With backslashes throughout, the absolute row tests that a name starting with a separator
  // skips the base directory.
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  auto platform = Make(dir_.path());

  const LookupCase cases[] = {
      // Exact names win over case-insensitive ones.
      {"nodelist.123", kOk, "nodelist.123"},
      {"NodeList.123", kOk, "NodeList.123"},
      // Of several case-insensitive matches, the first in byte order.
      {"NODELIST.123", kOk, "NodeList.123"},
      {"SUB\\FILE.TXT", kOk, "Sub/File.txt"},
      {"sub\\FILE.TXT", kOk, "sub/file.txt"},
      // Both separators, empty components and ".".
      {"Sub/File.txt", kOk, "Sub/File.txt"},
      {"sub\\/.\\\\file.txt", kOk, "sub/file.txt"},
      {".\\NODE123", kOk, "NODE123"},
      // One trailing dot is dropped from the last component only.
      {"NODE123.", kOk, "NODE123"},
      {"node123.", kOk, "NODE123"},
      {"NODE123..", kErrFileNotFound, nullptr},
      {"Sub.\\File.txt", kErrPathNotFound, nullptr},
      // ".." goes up.
      {"Sub\\..\\NODE123", kOk, "NODE123"},
      {"sub\\..\\Sub\\.\\file.txt", kOk, "Sub/File.txt"},
      // Drives.
      {"C:\\NL\\NODELIST.200", kOk, "drive c"},
      {"c:/nl/nodelist.200", kOk, "drive c"},
      {"C:NL\\NODELIST.200", kOk, "drive c"},
      {"C:\\..\\NL\\NODELIST.200", kOk, "drive c"},  // nothing above a drive's root
      {"D:\\NL\\NODELIST.200", kErrPathNotFound, nullptr},
      {"D:NODE123", kErrPathNotFound, nullptr},
      {"E:\\NODE123", kErrPathNotFound, nullptr},  // an empty mapping is none
      // A leading separator is the host's root.
      {absolute + "\\NODE123", kOk, "NODE123"},
      // Missing pieces.
      {"MISSING.TXT", kErrFileNotFound, nullptr},
      {"NOPE\\FILE.TXT", kErrPathNotFound, nullptr},
      {"NODE123\\FILE.TXT", kErrPathNotFound, nullptr},
      {"C:\\NOPE\\NODELIST.200", kErrPathNotFound, nullptr},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    int error = ReadThrough(platform.get(), c.name, &bytes);
    EXPECT_EQ(c.error, error);
    // Rows that expect an error have a null contents, which must not be compared with a string
    // even if the open wrongly succeeds.
    if (c.error == kOk && error == kOk) {
      EXPECT_EQ(c.contents, bytes);
    }
  }
}

TEST_F(NamesTest, DriveMappingIsReadAtEachOperation) {
  MakeDir(dir_ / "one");
  MakeDir(dir_ / "two");
  WriteFile(dir_ / "one/F", "one");
  WriteFile(dir_ / "two/F", "two");
  // The process environment, which can change under it.
  std::unique_ptr<Platform> platform = test::MakeTestHost(dir_.path(), nullptr, 0);
  // Cleared first, in case the environment the tests were started from already maps X:.
  unsetenv("KELPIE_DRIVE_X");
  std::string bytes;
  EXPECT_EQ(kErrPathNotFound, ReadThrough(platform.get(), "X:\\F", &bytes));
  // The platform already exists at this point, so a mapping read once when it was made would miss
  // this change and the next one.
  setenv("KELPIE_DRIVE_X", (dir_ / "one").c_str(), 1);
  EXPECT_EQ(kOk, ReadThrough(platform.get(), "x:\\F", &bytes));
  EXPECT_EQ("one", bytes);
  setenv("KELPIE_DRIVE_X", (dir_ / "two").c_str(), 1);
  EXPECT_EQ(kOk, ReadThrough(platform.get(), "X:F", &bytes));
  EXPECT_EQ("two", bytes);
  // The environment is shared by the whole process, so the mapping is taken out again for the
  // tests that follow.
  unsetenv("KELPIE_DRIVE_X");
}

TEST_F(NamesTest, RelativeNamesStartInTheProcessDirectoryWithoutBaseDir) {
  WriteFile(dir_ / "here.txt", "here");
  char previous[4096];
  ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  auto platform = Make("");
  std::string bytes;
  int error = ReadThrough(platform.get(), "HERE.TXT", &bytes);
  int created = CreateWith(platform.get(), "NEW.TXT", "new");
  // The process goes back to its old directory before the results are checked; they are kept in
  // error and created until then. Otherwise a failed assertion would leave later tests running in
  // the temporary directory.
  ASSERT_EQ(0, chdir(previous));
  EXPECT_EQ(kOk, error);
  EXPECT_EQ("here", bytes);
  EXPECT_EQ(kOk, created);
  EXPECT_EQ("new", ReadFile(dir_ / "NEW.TXT"));
}

TEST_F(NamesTest, CreateTakesTheExistingNameOrTheNameAsWritten) {
  MakeDir(dir_ / "nl");
  WriteFile(dir_ / "nl/nlindex.sl2", "old index");
  auto platform = Make(dir_.path());

  // The existing file must also be emptied: "new" written over the start of "old index" would read
  // back as "new index".
  EXPECT_EQ(kOk, CreateWith(platform.get(), "NL\\NLINDEX.SL2", "new"));
  EXPECT_EQ((std::vector<std::string>{"nlindex.sl2"}), ListDir(dir_ / "nl"));
  EXPECT_EQ("new", ReadFile(dir_ / "nl/nlindex.sl2"));

  // The directory is matched without regard to case, but a new file gets exactly the spelling
  // given.
  EXPECT_EQ(kOk, CreateWith(platform.get(), "NL\\NLIndex.Bar", "bar"));
  // The trailing dot is dropped on creating too, so the host file is OUT.
  EXPECT_EQ(kOk, CreateWith(platform.get(), "nl\\OUT.", "out"));
  EXPECT_EQ((std::vector<std::string>{"NLIndex.Bar", "OUT", "nlindex.sl2"}), ListDir(dir_ / "nl"));
  EXPECT_EQ(kErrPathNotFound, CreateWith(platform.get(), "NOPE\\NEW.TXT", "x"));
  EXPECT_EQ(kErrPathNotFound, CreateWith(platform.get(), "Q:\\NEW.TXT", "x"));
}

// The target is looked up like any other name, so NLINDEX.SL2 finds nlindex.sl2 and replaces its
// contents. A plain host rename would leave both spellings side by side on a case-sensitive file
// system.
TEST_F(NamesTest, RenameOntoAnExistingNameKeepsThatName) {
  WriteFile(dir_ / "nlindex.sl2", "old index");
  WriteFile(dir_ / "NLINDEX.BAR", "new index");
  auto platform = Make(dir_.path());
  EXPECT_EQ(kOk, platform->Rename("NLINDEX.BAR", "NLINDEX.SL2"));
  EXPECT_EQ((std::vector<std::string>{"nlindex.sl2"}), ListDir(dir_.path()));
  EXPECT_EQ("new index", ReadFile(dir_ / "nlindex.sl2"));
}

TEST_F(NamesTest, RenameCases) {
  MakeDir(dir_ / "Sub");
  WriteFile(dir_ / "a.bar", "a");
  WriteFile(dir_ / "locked.sl2", "read-only");
  // A POSIX rename goes by the directory's permissions, not those of the file being replaced, so
  // the refusal expected below has to come from the platform itself.
  chmod((dir_ / "locked.sl2").c_str(), 0444);
  auto platform = Make(dir_.path());

  EXPECT_EQ(kOk, platform->Rename("A.BAR", "SUB\\New.Sl2"));
  EXPECT_EQ((std::vector<std::string>{"New.Sl2"}), ListDir(dir_ / "Sub"));
  // The rename above has moved a.bar away, so the source is now missing; the order of these steps
  // matters.
  EXPECT_EQ(kErrFileNotFound, platform->Rename("A.BAR", "B.SL2"));
  EXPECT_EQ(kErrPathNotFound, platform->Rename("NOPE\\A.BAR", "B.SL2"));
  EXPECT_EQ(kErrPathNotFound, platform->Rename("SUB\\NEW.SL2", "NOPE\\B.SL2"));
  // A read-only file is not replaced, as it would not be deleted.
  EXPECT_EQ(kErrAccessDenied, platform->Rename("SUB\\NEW.SL2", "LOCKED.SL2"));
  EXPECT_EQ("read-only", ReadFile(dir_ / "locked.sl2"));
  // The refused renames must leave the source where it was, with its contents.
  EXPECT_EQ("a", ReadFile(dir_ / "Sub/New.Sl2"));
  // A directory cannot be replaced by a file, and reports the same error as a read-only target.
  EXPECT_EQ(kErrAccessDenied, platform->Rename("SUB\\NEW.SL2", "SUB"));
}

TEST_F(NamesTest, DeleteCases) {
  WriteFile(dir_ / "work.tmp", "w");
  WriteFile(dir_ / "ro.tmp", "r");
  chmod((dir_ / "ro.tmp").c_str(), 0444);
  MakeDir(dir_ / "dir.tmp");
  auto platform = Make(dir_.path());

  EXPECT_EQ(kOk, platform->Delete("WORK.TMP"));
  // The same name again: the first delete must really have removed work.tmp.
  EXPECT_EQ(kErrFileNotFound, platform->Delete("WORK.TMP"));
  EXPECT_EQ(kErrPathNotFound, platform->Delete("NOPE\\WORK.TMP"));
  EXPECT_EQ(kErrAccessDenied, platform->Delete("RO.TMP"));  // for root as well
  EXPECT_EQ(kErrAccessDenied, platform->Delete("DIR.TMP"));
  // Both refused names are still there, so a refusal removes nothing.
  EXPECT_EQ((std::vector<std::string>{"dir.tmp", "ro.tmp"}), ListDir(dir_.path()));
}

TEST_F(NamesTest, EnvironmentComesFromTheMapOrTheProcess) {
  env_["RIVUV"] = "C:\\BBS";
  auto platform = Make(dir_.path());
  std::string value;
  EXPECT_TRUE(platform->GetEnv("RIVUV", &value));
  EXPECT_EQ("C:\\BBS", value);
  ASSERT_EQ(0, setenv("KELPIE_NAMES_TEST", "process", 1));
  EXPECT_FALSE(platform->GetEnv("KELPIE_NAMES_TEST", &value));  // the map replaces it

  // With no map given, lookups go to the process environment.
  std::unique_ptr<Platform> process = test::MakeTestHost("", nullptr, 0);
  EXPECT_TRUE(process->GetEnv("KELPIE_NAMES_TEST", &value));
  EXPECT_EQ("process", value);
  unsetenv("KELPIE_NAMES_TEST");
  // Asked again after the variable is removed, the same platform must not answer with the value it
  // returned before.
  EXPECT_FALSE(process->GetEnv("KELPIE_NAMES_TEST", &value));
}

}  // namespace
}  // namespace kelpie
