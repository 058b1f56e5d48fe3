// Directory searches in the two views, their attributes and time stamps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "platform/platform.h"
#include "tests/test_util.h"

namespace kelpie {
namespace {

using test::MakeDir;
using test::SetMtime;
using test::TempDir;
using test::UtcSeconds;
using test::WriteFile;

// tzset makes the C library read TZ again. The zone is process-wide and outlasts the test that
// chose it, so a test that needs another one has to put UTC back.
void UseTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

class SearchTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. Stamps are packed in local time, so without a fixed
  // zone the stamp test would depend on the machine. PackDosTimeTest is another suite and sets its
  // zone itself.
  static void SetUpTestSuite() { UseTimeZone("UTC"); }

  // Both views are built over the same directory. The host gets env_ by address, so a test fills
  // env_ before it calls this; the fixture's members outlive the hosts a test holds in local
  // variables.
  std::unique_ptr<Platform> Make(const HostProfile& profile) {
    return test::MakeTestHost(dir_.path(), &env_, 0, profile);
  }

  // Keeps the order FindFiles gave and sorts nothing, so a comparison with the result checks the
  // order too.
  std::vector<std::string> Names(Platform* platform, const std::string& pattern, uint8_t mask) {
    std::vector<FoundFile> found;
    platform->FindFiles(pattern, mask, &found);
    std::vector<std::string> names;
    for (const FoundFile& file : found) names.push_back(file.name);
    return names;
  }

  // One directory with a bit of everything a search must tell apart.
  void MakeMixedDirectory() {
    // Three of the names cannot be 8.3: nodelist.a123 has a four-character extension,
    // longfilename.txt a base of twelve, a.b.c two dots. The lower-case nodelist.124 does fit and
    // shows the upper-casing.
    for (const char* name : {"NODELIST", "NODELIST.123", "nodelist.124", "nodelist.a123",
                             "longfilename.txt", "a.b.c", "RO.TXT", ".hidden"}) {
      WriteFile(dir_ / name, name);
    }
    ASSERT_EQ(0, chmod((dir_ / "RO.TXT").c_str(), 0444));
    MakeDir(dir_ / "SUBDIR");
    // A FIFO is neither a plain file nor a directory; the searches show it under the system bit. A
    // failed ASSERT_EQ leaves just this helper, and the calling test goes on.
    ASSERT_EQ(0, mkfifo((dir_ / "PIPE").c_str(), 0644));
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

struct SearchCase {
  bool dos;
  const char* pattern;
  uint8_t mask;
  std::vector<std::string> names;
};

// Runs both views over one directory. The DOS view sorts by the stored name, not the shown one:
// nodelist.124 begins with 0x6E, RO.TXT with 0x52, so NODELIST.124 comes out last. A mask bit adds
// its kind to the plain files instead of selecting it alone, and read-only files need no bit.
TEST_F(SearchTest, BothViews) {
  MakeMixedDirectory();
  auto dos = Make(test::DosNamesProfile());
  auto os2 = Make(test::LongNamesProfile());
  const SearchCase cases[] = {
      // The DOS view: 8.3 names only, upper-cased, in the host names' byte order.
      {true, "*.*", 0, {"NODELIST", "NODELIST.123", "RO.TXT", "NODELIST.124"}},
      {true, "nodelist.*", 0, {"NODELIST", "NODELIST.123", "NODELIST.124"}},
      {true, "NODELIST.12?", 0, {"NODELIST.123", "NODELIST.124"}},
      {true, "NODELIST.1?", 0, {}},
      {true, "NODE*", 0, {"NODELIST"}},  // no extension in the pattern: none in the name
      {true, "NODE*.", 0, {"NODELIST"}},
      {true, "N?DELIST", 0, {"NODELIST"}},
      {true, "*.TXT", 0, {"RO.TXT"}},
      {true, "LONGFILENAME.TXT", 0, {}},
      {true,
       "*.*",
       kAttrDirectory,
       {"NODELIST", "NODELIST.123", "RO.TXT", "SUBDIR", "NODELIST.124"}},
      {true, "*.*", kAttrSystem, {"NODELIST", "NODELIST.123", "PIPE", "RO.TXT", "NODELIST.124"}},
      // The OS/2 view: every name, as stored.
      {false,
       "*",
       0,
       {"NODELIST", "NODELIST.123", "RO.TXT", "a.b.c", "longfilename.txt", "nodelist.124",
        "nodelist.a123"}},
      {false, "nodelist.*", 0, {"NODELIST", "NODELIST.123", "nodelist.124", "nodelist.a123"}},
      {false, "*.12?", 0, {"NODELIST.123", "nodelist.124"}},
      {false, "a*c", 0, {"a.b.c"}},
      {false, "A.?.C", 0, {"a.b.c"}},
      {false, "NODELIST", 0, {"NODELIST"}},
      {false, "*.TXT", 0, {"RO.TXT", "longfilename.txt"}},
      {false,
       "*i*",
       kAttrHidden,
       {".hidden", "NODELIST", "NODELIST.123", "longfilename.txt", "nodelist.124",
        "nodelist.a123"}},
      {false,
       "*i*",
       kAttrHidden | kAttrDirectory,
       {".hidden", "NODELIST", "NODELIST.123", "SUBDIR", "longfilename.txt", "nodelist.124",
        "nodelist.a123"}},
      {false,
       "*",
       kAttrAll,
       {".hidden", "NODELIST", "NODELIST.123", "PIPE", "RO.TXT", "SUBDIR", "a.b.c",
        "longfilename.txt", "nodelist.124", "nodelist.a123"}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(c.dos ? "dos " : "os2 ") + c.pattern + " mask " +
                 std::to_string(c.mask));
    EXPECT_EQ(c.names, Names(c.dos ? dos.get() : os2.get(), c.pattern, c.mask));
  }
}

TEST_F(SearchTest, Attributes) {
  MakeMixedDirectory();
  MakeDir(dir_ / ".git");
  ASSERT_EQ(0, symlink("NODELIST", (dir_ / "LINK").c_str()));
  ASSERT_EQ(0, symlink("SUBDIR", (dir_ / "DIRLINK").c_str()));
  ASSERT_EQ(0, symlink("MISSING", (dir_ / "DANGLING").c_str()));
  auto os2 = Make(test::LongNamesProfile());
  std::vector<FoundFile> found;
  os2->FindFiles("*", kAttrAll, &found);
  std::map<std::string, int> attributes;
  for (const FoundFile& file : found) attributes[file.name] = file.attributes;
  // Links count as what they lead to; one that leads nowhere is no file.
  const std::map<std::string, int> expected = {
      {".git", kAttrHidden | kAttrDirectory},
      {".hidden", kAttrHidden | kAttrArchive},
      {"DIRLINK", kAttrDirectory},
      {"LINK", kAttrArchive},
      {"NODELIST", kAttrArchive},
      {"NODELIST.123", kAttrArchive},
      {"PIPE", kAttrSystem},
      {"RO.TXT", kAttrReadOnly | kAttrArchive},
      {"SUBDIR", kAttrDirectory},
      {"a.b.c", kAttrArchive},
      {"longfilename.txt", kAttrArchive},
      {"nodelist.124", kAttrArchive},
      {"nodelist.a123", kAttrArchive},
  };
  // Whole maps are compared, so an extra name fails as well as a missing one: this is what shows
  // that DANGLING was left out.
  EXPECT_EQ(expected, attributes);
  // A hidden directory needs both bits; FIFOs and hidden files stay out.
  EXPECT_EQ(
      (std::vector<std::string>{"DIRLINK", "LINK", "NODELIST", "NODELIST.123", "RO.TXT", "SUBDIR",
                                "a.b.c", "longfilename.txt", "nodelist.124", "nodelist.a123"}),
      Names(os2.get(), "*", kAttrDirectory));
}

// Needs a host file system that tells case apart, or the three writes would hit one file. All
// three names become README.TXT in the DOS view, which must list it once; the OS/2 view has them
// in byte order, capitals before small letters.
TEST_F(SearchTest, DosViewHoldsEachNameOnce) {
  WriteFile(dir_ / "readme.txt", "1");
  WriteFile(dir_ / "Readme.txt", "2");
  WriteFile(dir_ / "README.TXT", "3");
  auto dos = Make(test::DosNamesProfile());
  auto os2 = Make(test::LongNamesProfile());
  EXPECT_EQ((std::vector<std::string>{"README.TXT"}), Names(dos.get(), "*.*", 0));
  EXPECT_EQ((std::vector<std::string>{"README.TXT", "Readme.txt", "readme.txt"}),
            Names(os2.get(), "*.*", 0));
}

TEST_F(SearchTest, DirectoryPartIsMappedLikeAnyName) {
  MakeDir(dir_ / "Nl");
  MakeDir(dir_ / "drive/Net");
  WriteFile(dir_ / "Nl/nodelist.001", "");
  WriteFile(dir_ / "drive/Net/NODEDIFF.002", "");
  WriteFile(dir_ / "drive/ROOT.TXT", "");
  env_["KELPIE_DRIVE_D"] = dir_ / "drive";
  // An absolute host path written with backslashes. The temporary directory's own name is longer
  // than 8.3, yet the DOS view must still get through it.
  std::string absolute = dir_ / "Nl";
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  auto dos = Make(test::DosNamesProfile());
  EXPECT_EQ((std::vector<std::string>{"NODELIST.001"}), Names(dos.get(), "NL\\*.*", 0));
  EXPECT_EQ((std::vector<std::string>{"NODELIST.001"}), Names(dos.get(), "./nl/NODELIST.*", 0));
  EXPECT_EQ((std::vector<std::string>{"NODELIST.001"}), Names(dos.get(), absolute + "\\*.*", 0));
  EXPECT_EQ((std::vector<std::string>{"NODEDIFF.002"}), Names(dos.get(), "D:\\NET\\*.*", 0));
  EXPECT_EQ((std::vector<std::string>{"NET", "ROOT.TXT"}),
            Names(dos.get(), "D:*.*", kAttrDirectory));
  // The .. steps back from Net to the drive's root; with mask 0 the directory NET is not listed
  // this time.
  EXPECT_EQ((std::vector<std::string>{"ROOT.TXT"}), Names(dos.get(), "d:\\net\\..\\*.*", 0));
  // No directory, no matches, and no error either.
  EXPECT_TRUE(Names(dos.get(), "MISSING\\*.*", kAttrAll).empty());
  EXPECT_TRUE(Names(dos.get(), "NL\\NODELIST.001\\*.*", kAttrAll).empty());
  EXPECT_TRUE(Names(dos.get(), "Z:\\*.*", kAttrAll).empty());
}

TEST_F(SearchTest, TimeStampIsTheModificationTimePacked) {
  WriteFile(dir_ / "NODELIST.123", "");
  SetMtime(dir_ / "NODELIST.123", UtcSeconds(2024, 3, 9, 17, 42, 36));
  auto dos = Make(test::DosNamesProfile());
  std::vector<FoundFile> found;
  dos->FindFiles("NODELIST.123", 0, &found);
  ASSERT_EQ(1u, found.size());
  // The year counts from 1980 and the seconds are halved: 2024 gives 44 and 36 gives 18. That
  // makes the date 0x5869, the time 0x8D52 and the whole 0x58698D52.
  uint32_t date = (44u << 9) | (3u << 5) | 9u;
  uint32_t time = (17u << 11) | (42u << 5) | 18u;
  EXPECT_EQ((date << 16) | time, found[0].packed_time);
}

struct TimeCase {
  int year, month, day, hour, minute, second;
  uint32_t packed;
};

// Times outside the range are pinned to its ends. The lowest is 1980-01-01 00:00:00, date 0x0021
// (month 1 << 5 | day 1); the highest has year 127, the most that seven bits hold, and 29
// two-second steps. From 2044 on the year sets bit 31, so the value must stay unsigned.
TEST(PackDosTimeTest, Table) {
  UseTimeZone("UTC");
  const TimeCase cases[] = {
      {1970, 1, 1, 0, 0, 0, 0x00210000},
      {1979, 12, 31, 23, 59, 59, 0x00210000},
      {1980, 1, 1, 0, 0, 0, 0x00210000},
      {1980, 1, 1, 0, 0, 1, 0x00210000},  // two-second steps
      {1980, 1, 1, 0, 0, 2, 0x00210001},
      {2044, 6, 15, 13, 45, 30, 0x80CF6DAF},
      {2107, 12, 31, 23, 59, 58, 0xFF9FBF7D},
      {2107, 12, 31, 23, 59, 59, 0xFF9FBF7D},
      {2108, 1, 1, 0, 0, 0, 0xFF9FBF7D},
      {2200, 7, 1, 12, 0, 0, 0xFF9FBF7D},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(c.packed,
              PackDosTime(UtcSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second)));
  }
  EXPECT_EQ(0x00210000u, PackDosTime(-1));
}

TEST(PackDosTimeTest, UsesLocalTime) {
  UseTimeZone("KLP-2");  // two hours east of UTC
  uint32_t packed = PackDosTime(UtcSeconds(1980, 1, 1, 0, 0, 0));
  uint32_t late = PackDosTime(UtcSeconds(2107, 12, 31, 21, 0, 0));   // 2107-12-31 23:00 there
  // The range is judged in local time: in UTC this is still 1979, yet it packs as 01:00 on the
  // first day, 1 << 11 = 0x0800, and is not pinned to 00:00.
  uint32_t early = PackDosTime(UtcSeconds(1979, 12, 31, 23, 0, 0));  // 1980-01-01 01:00 there
  UseTimeZone("UTC");
  EXPECT_EQ(0x00211000u, packed);
  EXPECT_EQ(0x00210800u, early);
  EXPECT_EQ(0xFF9FB800u, late);
}

}  // namespace
}  // namespace kelpie
