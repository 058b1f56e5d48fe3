// Finding the newest numbered copy of a configured nodelist: which file is
// chosen, what is stored in its table entry, and when ForceRebuild is set,
// over real directories seen through this build's view of them.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/run.h"
#include "gtest/gtest.h"
#include "index/freshness.h"
#include "index/index.h"
#include "index/location.h"
#include "index/writer.h"
#include "nodelist/compiler.h"
#include "nodelist/discovery.h"
#include "platform/fault_platform.h"
#include "tests/bbs_fixture.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// The rule at its edges: a stamp equal to the index's date is not later; a
// write ahead of the clock says nothing; an index ahead of the clock says
// nothing of any list.
TEST(JudgeNodelist, EachStampAtItsEdges) {
  constexpr int64_t kIndex = 1000, kNow = 5000;
  struct Case {
    const char* what;
    int64_t write, change, index, now;
    ListChange said;
  };
  // A write time counts when it is later than the index and not later than the clock, and it is
  // reported ahead of the change time: 1001 for both stamps gives kWrittenAfter against an index
  // of 1000. A write time of 5001 with the clock at 5000 is passed over, and the change time
  // decides. The clock puts no such limit on the change time, so 5001 there still gives
  // kChangedAfter.
  const Case cases[] = {
      {"both older", 900, 990, kIndex, kNow, ListChange::kUnchanged},
      {"both at the index's date", kIndex, kIndex, kIndex, kNow, ListChange::kUnchanged},
      {"written a nanosecond later", kIndex + 1, kIndex + 1, kIndex, kNow,
       ListChange::kWrittenAfter},
      {"changed a nanosecond later, written before", 10, kIndex + 1, kIndex, kNow,
       ListChange::kChangedAfter},
      {"written ahead of the clock, changed before the index", kNow + 1, 990, kIndex, kNow,
       ListChange::kUnchanged},
      {"written ahead of the clock, changed after the index", kNow + 1, kIndex + 1, kIndex, kNow,
       ListChange::kChangedAfter},
      {"written at the clock", kNow, 990, kIndex, kNow, ListChange::kWrittenAfter},
      {"changed ahead of the clock", 10, kNow + 1, kIndex, kNow, ListChange::kChangedAfter},
      {"the index a nanosecond ahead of the clock", 10, 20, kNow + 1, kNow,
       ListChange::kIndexAhead},
      {"the index at the clock", 10, 20, kNow, kNow, ListChange::kUnchanged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeNodelist(c.write, c.change, c.index, c.now), c.said) << c.what;
    // The overload that takes a FileStamp must agree with the one that takes bare times. Swapping
    // its two fields would show in the row with write 10 and change 1001, which would then read as
    // written after the index.
    FileStamp stamp;
    stamp.write_time = c.write;
    stamp.change_time = c.change;
    EXPECT_EQ(JudgeNodelist(stamp, c.index, c.now), c.said) << c.what;
  }
}

// Forwards everything to the host, keeps the pattern and mask of every
// search, and can hand back a given list of matches in place of the host's
// (for time stamps that no host file can carry).
class SearchLog : public FaultPlatform {
 public:
  explicit SearchLog(Platform* inner) : FaultPlatform(inner) {}
  // The search is logged before the choice between script and host, so scripted searches are
  // counted too. Tests use the size of the log to tell how many searches one call made.
  void FindFiles(const std::string& pattern, uint8_t mask, std::vector<FoundFile>* found) override {
    patterns.push_back(pattern);
    masks.push_back(mask);
    // A script replaces the whole result and ignores both pattern and mask, so its entries need
    // not match what was asked for.
    if (scripted) {
      *found = script;
    } else {
      FaultPlatform::FindFiles(pattern, mask, found);
    }
  }
  // Both lists grow by one for each search, so the same index in patterns and masks belongs to the
  // same search.
  std::vector<std::string> patterns;
  std::vector<uint8_t> masks;
  bool scripted = false;
  std::vector<FoundFile> script;
};

// A value with two different non-zero bytes, 07 then 02 in the entry. A reset to 0 that missed
// either byte, or an entry wrongly reset, therefore shows in the comparison.
constexpr uint16_t kOldHighestZone = 0x0207;

// One BBS directory (with drive C mapped below it), a run over it and a
// table of nodelist entries that the test owns.
class Scene {
 public:
  Scene() {
    MakeDir(dir_ / "drive_c");
    env_["KELPIE_DRIVE_C"] = dir_ / "drive_c";
    // The host is given the address of env_, not a copy made here, so the drive mapping is entered
    // first and env_ must live as long as the host.
    host_ = MakeTestHost(dir_.path(), &env_, -2, BuildProfile());
    search_ = std::make_unique<SearchLog>(host_.get());
    run_ = std::make_unique<kelpie::Run>(*search_);
    // The index was compiled after every file of these scenes was written
    // (and on a clock past them all): only the extension tells a change.
    run_->index.index_time = UtcSeconds(2050, 1, 1) * 1000000000;
    // The clock is set equal to the index's date, because an index ahead of the clock would be
    // judged kIndexAhead. Even the files dated 2044 in the scenarios are older than 2050, so their
    // stamps cannot pass for a change made after the index.
    run_->index.run_start = run_->index.index_time;
  }

  // Lays the entries end to end, 47 bytes each, which is what EntryBytes, Extension and
  // HighestZone rely on when they compute an offset. A second call replaces the earlier table.
  void SetTable(const std::vector<TableSpec>& entries) {
    table_.clear();
    for (const TableSpec& entry : entries) {
      std::string bytes = TableEntryBytes(entry);
      table_.insert(table_.end(), bytes.begin(), bytes.end());
    }
    // The index borrows the vector's buffer. The pointer is taken after the last insert, since
    // growth may move the buffer, and the search then writes its result straight into table_,
    // where the readers below find it.
    run_->index.NodelistTable = table_.data();
    run_->index.NodelistCount = static_cast<int32_t>(entries.size());
  }

  // A file (or directory) below the BBS directory, with its modification time.
  void Put(const std::string& relative, int64_t mtime, bool directory = false) {
    const std::string path = dir_ / relative;
    // The parent is everything before the last slash, so NL/SUB/NODELIST.128 needs both levels
    // made. A bare file name leaves the BBS directory itself as the parent.
    MakeDir(path.substr(0, path.rfind('/')));
    if (directory) {
      MakeDir(path);
    } else {
      // Every file gets the same text, so scenes can differ by name, kind and time stamp but not
      // by content.
      WriteFile(path, "nodelist\r\n");
    }
    // The time is set last, because creating or writing the file would stamp it with the present
    // moment.
    SetMtime(path, mtime);
  }

  void Find(int k) { FindNewestNodelist(*run_, run_->index, k); }

  // Entries are counted from 1, so entry 3 starts at byte 94. The result is a copy, which lets a
  // test keep it as the state before Find and compare it with the table afterwards.
  std::string EntryBytes(int k) const {
    return std::string(reinterpret_cast<const char*>(table_.data()) + 47 * (k - 1), 47);
  }
  std::string Extension(int k) const {
    // Byte 41 holds the length and the characters start at 42. Only the counted characters are
    // returned, so bytes left over from a longer extension do not appear.
    const uint8_t* entry = table_.data() + 47 * (k - 1);
    return std::string(reinterpret_cast<const char*>(entry + 42), entry[41]);
  }
  uint16_t HighestZone(int k) const {
    const uint8_t* entry = table_.data() + 47 * (k - 1);
    // The low byte comes first: 07 at 45 and 02 at 46 give 0x0207.
    return static_cast<uint16_t>(entry[45] | (entry[46] << 8));
  }
  bool force() const { return run_->command.ForceRebuild; }
  kelpie::Run& run() { return *run_; }
  SearchLog& search() { return *search_; }

 private:
  // Members are destroyed in reverse order, so the run goes before the search it was built on, the
  // search before the host it forwards to, and the host before the environment and directory it
  // was given.
  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Platform> host_;
  std::unique_ptr<SearchLog> search_;
  std::unique_ptr<kelpie::Run> run_;
  std::vector<uint8_t> table_;
};

// All stamps fall within one hour, so a larger minute is a newer file. Whole minutes also survive
// the two-second steps of a DOS time stamp, so different minutes stay different.
int64_t At(int minute) { return UtcSeconds(2024, 3, 10, 12, minute); }

struct HostFile {
  std::string name;  // below the BBS directory, host separators
  int64_t mtime;
  bool directory = false;
};

// When found is false, ext is not looked at. The entry must then keep all its bytes, which says
// more than an extension could.
struct Outcome {
  bool found;       // a file qualified: its extension is stored, HighestZone 0
  std::string ext;  // the extension stored then
  bool force;
};
const Outcome kNone = {false, "", false};

struct Scenario {
  const char* what;
  std::string path;    // the entry's path, as the BBS package holds it
  std::string stored;  // the extension the entry holds
  std::vector<HostFile> files;
  // The two builds' answers stand side by side, and Check takes the one for the build under test.
  // A row with two equal answers states that the builds agree.
  Outcome dos, os2;
};

// Each scenario gets a Scene of its own, so no file, table entry or ForceRebuild flag carries over
// from the row before.
void Check(const Scenario& s) {
  SCOPED_TRACE(s.what);
  Scene scene;
  for (const HostFile& file : s.files) scene.Put(file.name, file.mtime, file.directory);
  const TableSpec spec{s.path, s.stored, kOldHighestZone};
  scene.SetTable({spec});
  // Taken after the table is set and before the search, so it holds the stored extension and
  // kOldHighestZone that a search without a result must leave alone.
  const std::string before = scene.EntryBytes(1);
  scene.Find(1);
  const Outcome& want = Build::kLongNames ? s.os2 : s.dos;
  if (want.found) {
    EXPECT_EQ(scene.Extension(1), want.ext);
    EXPECT_EQ(scene.HighestZone(1), 0);
    // Bytes 0 to 40 are the path's length and its 40 characters. The extension field begins at 41
    // and may change.
    EXPECT_EQ(scene.EntryBytes(1).substr(0, 41), before.substr(0, 41)) << "the path stays";
  } else {
    EXPECT_EQ(scene.EntryBytes(1), before) << "the entry stays as it was";
  }
  EXPECT_EQ(scene.force(), want.force);
}

TEST(NewestCopy, ChoosingByTimeStampAndExtension) {
  // A DOS stamp keeps the year minus 1980 in its top seven bits. 2043 gives 63 and leaves bit 31
  // clear, while 2044 gives 64 and sets it, which makes the stamp negative as a signed number.
  // Seconds are kept in steps of two, so 58 is the last value of the minute.
  const int64_t k2043 = UtcSeconds(2043, 12, 31, 23, 59, 58);
  const int64_t k2044 = UtcSeconds(2044, 1, 1);
  // The rows fit a rule that looks at the third character from the end of the found name and wants
  // a digit there: NODELIST.130 and NODE123 pass, NODELIST.A30 and NODELIST.12 fail on A and the
  // dot, and a name of two characters has no such place. Among qualifying names a later one must
  // be strictly newer to win. HighestZone goes back to 0 even when the stored extension is already
  // right, but ForceRebuild is set only when the extension differs.
  const std::vector<Scenario> scenarios = {
      {"newer numbered copy replaces the stored one",
       "NL\\NODELIST",
       "123",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.130", At(2)}},
       {true, "130", true},
       {true, "130", true}},
      {"newest copy already stored",
       "NL\\NODELIST",
       "130",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.130", At(2)}},
       {true, "130", false},
       {true, "130", false}},
      {"the newest, not the highest number",
       "NL\\NODELIST",
       "130",
       {{"NL/NODELIST.130", At(1)}, {"NL/NODELIST.123", At(2)}},
       {true, "123", true},
       {true, "123", true}},
      {"newer ZIP and A30 do not count",
       "NL\\NODELIST",
       "123",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.ZIP", At(3)}, {"NL/NODELIST.A30", At(4)}},
       {true, "123", false},
       {true, "123", false}},
      {"a two-character extension does not qualify",
       "NL\\NODELIST",
       "100",
       {{"NL/NODELIST.100", At(1)}, {"NL/NODELIST.12", At(2)}},
       {true, "100", false},
       {true, "100", false}},
      {"only a two-character extension",
       "NL\\NODELIST",
       "100",
       {{"NL/NODELIST.12", At(2)}},
       kNone,
       kNone},
      {"no extension, name ending in digits",
       "NL\\NODE123",
       "045",
       {{"NL/NODE123", At(1)}},
       {true, "", true},
       {true, "", true}},
      {"a name of three digits",
       "NL\\123",
       "123",
       {{"NL/123", At(1)}},
       {true, "", true},
       {true, "", true}},
      {"a name of two characters never qualifies",
       "NL\\12",
       "123",
       {{"NL/12", At(1)}},
       kNone,
       kNone},
      {"the last moment before bit 31",
       "NL\\NODELIST",
       "123",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.200", k2043}},
       {true, "200", true},
       {true, "200", true}},
      {"a date in 2044 is negative and never newest",
       "NL\\NODELIST",
       "123",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.200", k2044}},
       {true, "123", false},
       {true, "123", false}},
      {"only a file of 2044", "NL\\NODELIST", "123", {{"NL/NODELIST.200", k2044}}, kNone, kNone},
      {"equal time stamps: the first in search order",
       "NL\\NODELIST",
       "130",
       {{"NL/NODELIST.130", At(2)}, {"NL/NODELIST.123", At(2)}},
       {true, "123", true},
       {true, "123", true}},
      {"equal time stamps: host byte order, upper case first",
       "NL\\NODELIST",
       "",
       {{"NL/nodelist.111", At(2)}, {"NL/NODELIST.222", At(2)}},
       {true, "222", true},
       {true, "222", true}},
      {"equal time stamps after an older copy",
       "NL\\NODELIST",
       "",
       {{"NL/NODELIST.100", At(1)}, {"NL/NODELIST.300", At(5)}, {"NL/NODELIST.200", At(5)}},
       {true, "200", true},
       {true, "200", true}},
      {"no file of that name",
       "NL\\NODELIST",
       "123",
       {{"NL/OTHER.123", At(1)}, {"NL/NODELISTS.123", At(1)}, {"NL/XNODELIST.123", At(1)}},
       kNone,
       kNone},
      {"no such directory", "MISSING\\NODELIST", "123", {}, kNone, kNone},
      {"a newer directory of the name is not found",
       "NL\\NODELIST",
       "123",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.130", At(2), true}},
       {true, "123", false},
       {true, "123", false}},
  };
  for (const Scenario& s : scenarios) Check(s);
}

TEST(NewestCopy, SplittingPathAndNameInEachBuild) {
  // Where the builds cut a path differently, the row usually holds a file for each cut, so a wrong
  // cut yields the wrong extension instead of merely finding nothing. NODELISTX has 123 waiting
  // under the eight-character name and 130 under the full one. The row with NL.D shows that a dot
  // before the last separator is no place to cut.
  const std::vector<Scenario> scenarios = {
      // kelpie keeps 8 characters of the name part; kelpieos2 all of it.
      {"name part longer than 8",
       "NL\\NODELISTX",
       "",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELISTX.130", At(2)}},
       {true, "123", true},
       {true, "130", true}},
      // kelpie cuts the path at its first dot, kelpieos2 at its last.
      {"two dots in the path",
       "NL\\NODE.LIST.X",
       "",
       {{"NL/NODE.123", At(1)}, {"NL/NODE.LIST.130", At(2)}},
       {true, "123", true},
       {true, "130", true}},
      {"extension of the path is not used",
       "NL\\NODELIST.DAT",
       "",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.DAT", At(2)}},
       {true, "123", true},
       {true, "123", true}},
      {"a dot in the directory",
       "NL.D\\NODELIST",
       "",
       {{"NL.D/NODELIST.123", At(1)}},
       {true, "123", true},
       {true, "123", true}},
      // A found name's extension starts at its last dot in kelpieos2; kelpie
      // never sees such a name.
      {"two dots in a found name",
       "NL\\NODELIST",
       "100",
       {{"NL/NODELIST.100", At(1)}, {"NL/NODELIST.ZONE2.123", At(2)}},
       {true, "100", false},
       {true, "123", true}},
      // Stored cut to 3, compared whole: a change on every run in kelpieos2.
      {"four-character extension",
       "NL\\NODELIST",
       "123",
       {{"NL/NODELIST.123", At(1)}, {"NL/NODELIST.1234", At(2)}},
       {true, "123", false},
       {true, "123", true}},
      {"only a four-character extension",
       "NL\\NODELIST",
       "",
       {{"NL/nodelist.1234", At(2)}},
       kNone,
       {true, "123", true}},
      {"a long file name",
       "NL\\LONGNAMES",
       "",
       {{"NL/longnames.123", At(1)}},
       kNone,
       {true, "123", true}},
      // kelpie sees names upper-cased, kelpieos2 as stored; case matters.
      {"lower-case host name",
       "nl\\NodeList",
       "1AB",
       {{"NL/nodelist.1ab", At(1)}},
       {true, "1AB", false},
       {true, "1ab", true}},
      {"lower-case host name, lower case stored",
       "NL\\NODELIST",
       "1ab",
       {{"NL/nodelist.1ab", At(1)}},
       {true, "1AB", true},
       {true, "1ab", false}},
  };
  for (const Scenario& s : scenarios) Check(s);
}

TEST(NewestCopy, DrivesAndSeparators) {
  // A path without a drive starts at the BBS directory and one with C: at drive_c. The last row
  // puts a fitting file in both places and still expects nothing for D:, so an unmapped drive must
  // not fall back to either.
  const std::vector<Scenario> scenarios = {
      {"drive and backslashes",
       "C:\\NL\\NODELIST",
       "",
       {{"drive_c/NL/NODELIST.123", At(1)}},
       {true, "123", true},
       {true, "123", true}},
      {"drive without a directory",
       "C:NODELIST",
       "",
       {{"drive_c/NODELIST.124", At(1)}},
       {true, "124", true},
       {true, "124", true}},
      {"lower-case drive letter",
       "c:\\NL\\NODELIST",
       "",
       {{"drive_c/NL/NODELIST.125", At(1)}},
       {true, "125", true},
       {true, "125", true}},
      {"drive and forward slashes",
       "C:/NL/NODELIST",
       "",
       {{"drive_c/NL/NODELIST.126", At(1)}},
       {true, "126", true},
       {true, "126", true}},
      {"forward slashes",
       "NL/NODELIST",
       "",
       {{"NL/NODELIST.127", At(1)}},
       {true, "127", true},
       {true, "127", true}},
      {"mixed separators",
       "NL\\SUB/NODELIST",
       "",
       {{"NL/SUB/NODELIST.128", At(1)}},
       {true, "128", true},
       {true, "128", true}},
      {"the current directory",
       "NODELIST",
       "",
       {{"NODELIST.129", At(1)}},
       {true, "129", true},
       {true, "129", true}},
      {"a drive with no mapping",
       "D:\\NL\\NODELIST",
       "",
       {{"NL/NODELIST.123", At(1)}, {"drive_c/NL/NODELIST.123", At(1)}},
       kNone,
       kNone},
  };
  for (const Scenario& s : scenarios) Check(s);
}

TEST(NewestCopy, SearchPatternAndMask) {
  struct PatternCase {
    std::string path, dos, os2;
  };
  const std::vector<PatternCase> cases = {
      {"C:\\NL\\NODELIST", "C:\\NL\\NODELIST.*", "C:\\NL\\NODELIST.*"},
      {"D:\\NL\\NODELIST.DAT", "D:\\NL\\NODELIST.*", "D:\\NL\\NODELIST.*"},
      {"C:\\NL\\NODELISTXYZ", "C:\\NL\\NODELIST.*", "C:\\NL\\NODELISTXYZ.*"},
      {"C:\\NL\\NODE.LIST.X", "C:\\NL\\NODE.*", "C:\\NL\\NODE.LIST.*"},
      {"C:\\NL\\LONGERNAME.TEXTS", "C:\\NL\\LONGERNA.*", "C:\\NL\\LONGERNAME.*"},
      {"C:NODELIST", "C:NODELIST.*", "C:NODELIST.*"},
      {"C:\\N.L\\NODELIST", "C:\\N.L\\NODELIST.*", "C:\\N.L\\NODELIST.*"},
      {"NL/NODELIST", "NL/NODELIST.*", "NL/NODELIST.*"},
      {"NL.D/NODELIST", "NL.D/NODELIST.*", "NL.D/NODELIST.*"},
      {"NODELIST", "NODELIST.*", "NODELIST.*"},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.path);
    // No list files are needed: the search is logged whether or not it matches, even for the
    // unmapped drive D. The expected patterns keep the separators as configured and replace any
    // extension with a star, so LONGERNAME.TEXTS becomes LONGERNA.* or LONGERNAME.*.
    Scene scene;
    scene.SetTable({{c.path, "123", kOldHighestZone}});
    scene.Find(1);
    // An ASSERT, because the lines below read element 0. It also fixes the cost of an entry at one
    // search, with no second attempt under another name.
    ASSERT_EQ(scene.search().patterns.size(), 1u);
    EXPECT_EQ(scene.search().patterns[0], Build::kLongNames ? c.os2 : c.dos);
    EXPECT_EQ(scene.search().masks[0], kAttrArchive);
  }
}

TEST(NewestCopy, HiddenFilesAndDirectoriesAreNotFound) {
  // Only names beginning with a dot match the pattern of this path, and
  // every such name is hidden.
  {
    Scene scene;
    scene.Put("NL/.123", At(2));
    // Both builds cut this path at its one dot, which leaves an empty name and the pattern NL\.*
    // for the search. The file .123 would qualify by its digits, so the mask alone keeps it out.
    scene.SetTable({{"NL\\.NL", "100", kOldHighestZone}});
    std::vector<FoundFile> all;
    // The control: the same pattern with every attribute allowed finds the file. Without it, the
    // unchanged entry could just as well come from a bad path or pattern.
    scene.run().os.FindFiles("NL\\.*", kAttrAll, &all);
    ASSERT_EQ(all.size(), 1u) << "the file is there for a search that asks for hidden files";
    const std::string before = scene.EntryBytes(1);
    scene.Find(1);
    EXPECT_EQ(scene.EntryBytes(1), before);
    EXPECT_FALSE(scene.force());
  }
  {
    Scene scene;
    // The directory's name would qualify and differs from the stored 100, so taking it for a file
    // would change the entry and set ForceRebuild.
    scene.Put("NL/NODELIST.130", At(2), /*directory=*/true);
    scene.SetTable({{"NL\\NODELIST", "100", kOldHighestZone}});
    std::vector<FoundFile> all;
    scene.run().os.FindFiles("NL\\NODELIST.*", kAttrAll, &all);
    ASSERT_EQ(all.size(), 1u) << "the directory is there for a search that asks for it";
    const std::string before = scene.EntryBytes(1);
    scene.Find(1);
    EXPECT_EQ(scene.EntryBytes(1), before);
    EXPECT_FALSE(scene.force());
  }
}

TEST(NewestCopy, OnlyEntryKIsChangedAndForceIsNeverCleared) {
  Scene scene;
  scene.Put("A/NODELIST.123", At(1));
  scene.Put("B/NODELIST.140", At(1));
  scene.Put("C/NODELIST.150", At(1));
  // Entries 1 and 3 are out of date on purpose, holding 001 and nothing against files 123 and 150.
  // Touching them while searching for entry 2 would change their bytes, and the three different
  // zones would show which one was reset.
  scene.SetTable({{"A\\NODELIST", "001", 11}, {"B\\NODELIST", "140", 22}, {"C\\NODELIST", "", 33}});
  const std::string first = scene.EntryBytes(1);
  const std::string third = scene.EntryBytes(3);
  scene.run().command.ForceRebuild = true;
  scene.Find(2);
  EXPECT_EQ(scene.Extension(2), "140");
  EXPECT_EQ(scene.HighestZone(2), 0);
  EXPECT_EQ(scene.EntryBytes(1), first);
  EXPECT_EQ(scene.EntryBytes(3), third);
  EXPECT_TRUE(scene.force()) << "an unchanged nodelist leaves ForceRebuild set";
  EXPECT_EQ(scene.search().patterns.size(), 1u);

  // A run over the whole table: one change is enough.
  Scene whole;
  whole.Put("A/NODELIST.123", At(1));
  whole.Put("B/NODELIST.140", At(1));
  whole.SetTable(
      {{"A\\NODELIST", "123", 11}, {"B\\NODELIST", "139", 22}, {"C\\NODELIST", "7", 33}});
  // Entry 1 is current, entry 2 moves from 139 to 140, and entry 3 has no directory. The change in
  // the middle must outlast the fruitless search after it. Entry 1 has its zone reset without a
  // change of extension, while entry 3 keeps 33.
  for (int k = 1; k <= 3; ++k) whole.Find(k);
  EXPECT_TRUE(whole.force());
  EXPECT_EQ(whole.Extension(1), "123");
  EXPECT_EQ(whole.Extension(2), "140");
  EXPECT_EQ(whole.Extension(3), "7");
  EXPECT_EQ(whole.HighestZone(1), 0);
  EXPECT_EQ(whole.HighestZone(2), 0);
  EXPECT_EQ(whole.HighestZone(3), 33);
}

// Time stamps no host file can carry, through a search that returns them.
TEST(NewestCopy, TimeStampZeroAndNegativeNeverChosen) {
  // One expected outcome serves both builds, since every scripted name is upper case and fits 8.3,
  // where the two views do not differ.
  struct StampCase {
    const char* what;
    std::vector<FoundFile> found;
    Outcome want;
  };
  // Stamps are compared as signed 32-bit numbers against a start of 0, and must be greater to win.
  // So 1 is chosen, 0 is not, 0xFFFFFFFF counts as -1, and 0x7FFFFFFF beats 0x80000000, the most
  // negative value.
  const std::vector<StampCase> cases = {
      {"stamp 0 beside an older real one",
       {{"NODELIST.130", 0, kAttrArchive}, {"NODELIST.123", 0x58560000, kAttrArchive}},
       {true, "123", true}},
      {"only stamp 0", {{"NODELIST.130", 0, kAttrArchive}}, kNone},
      {"only negative stamps",
       {{"NODELIST.130", 0x80000000u, kAttrArchive}, {"NODELIST.140", 0xFFFFFFFFu, kAttrArchive}},
       kNone},
      {"stamp 1 is newer than none",
       {{"NODELIST.130", 0xFFFFFFFFu, kAttrArchive}, {"NODELIST.123", 1, kAttrArchive}},
       {true, "123", true}},
      {"the largest positive stamp",
       {{"NODELIST.123", 1, kAttrArchive},
        {"NODELIST.130", 0x7FFFFFFFu, kAttrArchive},
        {"NODELIST.140", 0x80000000u, kAttrArchive}},
       {true, "130", true}},
      {"equal stamps in the order returned",
       {{"NODELIST.140", 0x58560000, kAttrArchive}, {"NODELIST.123", 0x58560000, kAttrArchive}},
       {true, "140", true}},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    // The script has to be in place before Find. The directory NL does not exist in this scene, so
    // any result can come only from the script.
    scene.search().scripted = true;
    scene.search().script = c.found;
    scene.SetTable({{"NL\\NODELIST", "100", kOldHighestZone}});
    const std::string before = scene.EntryBytes(1);
    scene.Find(1);
    if (c.want.found) {
      EXPECT_EQ(scene.Extension(1), c.want.ext);
      EXPECT_EQ(scene.HighestZone(1), 0);
    } else {
      EXPECT_EQ(scene.EntryBytes(1), before);
    }
    EXPECT_EQ(scene.force(), c.want.force);
  }
}

}  // namespace
}  // namespace kelpie::test
