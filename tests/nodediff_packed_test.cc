// The real kelpiediff with the weekly update as it arrives: diffs and full
// lists packed in archives under any name and case, othernets' names,
// archives that must be refused, a truncated full list, and the exit code
// of a strict run that finds nothing new.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nodediff/exit_codes.h"
#include "tests/nodediff_archives.h"
#include "tests/nodediff_dir.h"
#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

std::string Crc(const ListText& list) {
  return list.lines[0].substr(list.lines[0].size() - 5);
}

// Node entries of a list: lines neither comments nor empty.
int Nodes(const ListText& list) {
  int nodes = 0;
  for (const std::string& line : list.lines) nodes += !line.empty() && line[0] != ';';
  return nodes;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Packed diffs

// A diff packed in a ZIP, under each name sysops see, makes the same bytes
// as the plain diff does.
TEST(PackedDiff, MakesTheSameListAsThePlainDiff) {
  ListGenerator generator(301);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(300));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);

  DiffDir plain;
  plain.Write("NL/NODELIST.362", old_list.Bytes());
  plain.Write("NL/NODEDIFF.003", diff, kFriday + kWeek);
  ProgramResult r = plain.Run({"NL/NODELIST"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string by_plain = plain.Read("NL/NODELIST.003");
  ASSERT_EQ(by_plain, new_list.Bytes());

  struct Case {
    std::string file;    // the packed diff's name
    std::string member;  // the name inside
    std::string list;    // the old list's name
  };
  const Case cases[] = {
      {"NODEDIFF.Z03", "NODEDIFF.003", "NODELIST.362"},
      {"nodediff.a03", "nodediff.003", "nodelist.362"},
      {"NODEDIFF.003", "NODEDIFF.003", "NODELIST.362"},  // packed, with a plain name
      {"NodeDiff.z03", "NODEDIFF.003", "NODELIST.362"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DiffDir dir;
    const std::string packed = Zip({{"FILE_ID.DIZ", "the weekly diff\r\n", ""}, {c.member, diff, ""}});
    dir.Write("NL/" + c.list, old_list.Bytes());
    dir.Write("NL/" + c.file, packed, kFriday + kWeek);
    r = dir.Run({"NL/NODELIST"});
    const std::string new_name = c.list.substr(0, 9) + "003";
    EXPECT_EQ(r.out, "applying NL/" + c.file + " to NL/" + c.list + "\n" +
                         NewListLine(3, new_list) + "wrote NL/" + new_name + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.Read("NL/" + new_name), by_plain);
    EXPECT_EQ(dir.Files(), Sorted({c.file, c.list, new_name}));
    EXPECT_EQ(dir.Read("NL/" + c.file), packed);
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/NL/" + new_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kFriday + kWeek);
  }
}

// An ARC diff made by the arc program itself.
TEST(PackedDiff, ArcMadeByArc) {
  if (!HaveArc()) GTEST_SKIP() << "arc is not installed";
  ListGenerator generator(311);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(120));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  DiffDir dir;
  const std::string packed = Arc("NODEDIFF.003", diff);
  ASSERT_FALSE(packed.empty());
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.A03", packed, kFriday + kWeek);
  ProgramResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.A03 to NL/NODELIST.362\n" + NewListLine(3, new_list) +
                       "wrote NL/NODELIST.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), new_list.Bytes());
  EXPECT_EQ(dir.Files(), Sorted({"NODEDIFF.A03", "NODELIST.003", "NODELIST.362"}));
}

// Without arc or nomarch on PATH an ARC diff is named, with the packages
// that unpack it, and nothing is written; an ARC member with a directory
// part is refused before any program runs.
TEST(PackedDiff, ArcWithoutAProgramOrWithAnUnsafeMember) {
  if (!HaveArc()) GTEST_SKIP() << "arc is not installed";
  ListGenerator generator(313);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(20));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  const std::string packed = Arc("NODEDIFF.003", diff);
  ASSERT_FALSE(packed.empty());

  DiffDir dir;
  MakeDir(dir.path() + "/EMPTY");
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.A03", packed, kFriday + kWeek);
  const auto before = dir.Snapshot();
  ProgramResult r = dir.Run({"NL/NODELIST"}, {{"PATH", dir.path() + "/EMPTY:relative/bin:."}});
  EXPECT_EQ(r.exit_code, nodediff::kExitNoUnpacker);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpiediff: NL/NODEDIFF.A03 is an ARC archive, which kelpiediff cannot unpack itself; "
            "install the package arc or nomarch\n");
  EXPECT_EQ(dir.Snapshot(), before);

  // The member's name in the header, rewritten to climb out.
  std::string climbing = packed;
  ASSERT_EQ(climbing.compare(2, 12, "NODEDIFF.003"), 0);
  climbing.replace(2, 12, std::string("../DIFF.003\0", 12));
  DiffDir unsafe;
  unsafe.Write("NL/NODELIST.362", old_list.Bytes());
  unsafe.Write("NL/NODEDIFF.A03", climbing, kFriday + kWeek);
  const auto unsafe_before = unsafe.Snapshot();
  r = unsafe.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
  EXPECT_EQ(r.err, "kelpiediff: NL/NODEDIFF.A03 is refused: the member ../DIFF.003 has a "
                   "directory part; nothing written\n");
  EXPECT_EQ(unsafe.Snapshot(), unsafe_before);
  EXPECT_FALSE(FileExists(unsafe.path() + "/DIFF.003"));
}

// An ARC archive's headers are read before any program unpacks it: a
// member whose name has a directory part in DOS's spelling or a drive, one
// whose header declares more than the cap, and one whose extension is no
// day number are refused, whether or not an unpacker is installed. The
// archives are written header by header; the same writing with a sound
// member is applied where arc is at hand.
TEST(PackedDiff, ArcHeadersAreCheckedBeforeAnythingIsUnpacked) {
  ListGenerator generator(317);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(20));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  struct Case {
    const char* what;
    std::string archive;
    std::string problem;
  };
  const Case cases[] = {
      {"a way out in DOS's spelling", ArcByHand("..\\DIFF.003", diff),
       "the member ..\\DIFF.003 has a directory part"},
      {"a drive", ArcByHand("C:DIFF.003", diff), "the member C:DIFF.003 has a directory part"},
      {"beyond the cap", ArcByHand("NODEDIFF.003", diff, 8, (64u << 20) + 1),
       "the member NODEDIFF.003 is larger than 64 MiB"},
      {"no number after the dot", ArcByHand("NODEDIFF.-03", diff),
       "it holds no member named NODEDIFF.nnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiffDir dir;
    dir.Write("NL/NODELIST.362", old_list.Bytes());
    dir.Write("NL/NODEDIFF.A03", c.archive, kFriday + kWeek);
    const auto before = dir.Snapshot();
    ProgramResult r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelpiediff: NL/NODEDIFF.A03 is refused: " + c.problem + "; nothing written\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  if (!HaveArc()) return;
  DiffDir sound;
  sound.Write("NL/NODELIST.362", old_list.Bytes());
  sound.Write("NL/NODEDIFF.A03", ArcByHand("NODEDIFF.003", diff), kFriday + kWeek);
  ProgramResult r = sound.Run({"NL/NODELIST"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(sound.Read("NL/NODELIST.003"), new_list.Bytes());
}

// ---- Packed full lists

// A packed full list newer than the current one (by the year and day of
// its first line) replaces it, and the diffs after it apply on top; an
// older packed list is left alone.
TEST(PackedList, ANewerFullListReplacesTheCurrentOne) {
  ListGenerator generator(321);
  ListText list362 = MakeList("Friday, December 27, 1996", 362, generator.Body(200));
  ListText list003 = MakeList("Friday, January 3, 1997", 3, generator.Body(210));
  ListText list010;
  std::string diff010;
  generator.MakeDiff(list003, "Friday, January 10, 1997", 10, &list010, &diff010);
  ListText list355 = MakeList("Friday, December 20, 1996", 355, generator.Body(190));

  DiffDir dir;
  dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  dir.Write("NL/NODELIST.Z55", Zip({{"NODELIST.355", list355.Bytes(), ""}}), kFriday - kWeek);
  dir.Write("NL/nodelist.z03", Zip({{"nodelist.003", list003.Bytes(), ""}}), kFriday + kWeek);
  dir.Write("NL/NODEDIFF.010", diff010, kFriday + 2 * kWeek);
  ProgramResult r = dir.Run({"--remove-old", "NL/NODELIST"});
  EXPECT_EQ(r.out, "unpacking NL/nodelist.z03\nnew list: day 003, " +
                       std::to_string(Nodes(list003)) + " nodes, CRC " + Crc(list003) +
                       " verifies\n"
                       "applying NL/NODEDIFF.010 to the new list of day 003\n" +
                       NewListLine(10, list010) +
                       "wrote NL/NODELIST.010\nremoved NL/NODELIST.362\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("NL/NODELIST.010"), list010.Bytes());
  EXPECT_EQ(dir.Files(), Sorted({"NODEDIFF.010", "NODELIST.010", "NODELIST.Z55", "nodelist.z03"}));

  // Alone, the packed list is the update; its date is the archive's.
  DiffDir alone;
  alone.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  alone.Write("NL/NODELIST.Z03", Zip({{"NODELIST.003", list003.Bytes(), ""}}), kFriday + kWeek);
  r = alone.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(alone.Read("NL/NODELIST.003"), list003.Bytes());
  EXPECT_EQ(alone.Read("NL/NODELIST.362"), list362.Bytes());  // the old list stays
  struct stat st;
  ASSERT_EQ(stat((alone.path() + "/NL/NODELIST.003").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kFriday + kWeek);
  // ...and the next run finds nothing new.
  r = alone.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "NL/NODELIST.003 is up to date\n");
  EXPECT_EQ(r.exit_code, 0);
}

// A full list of less than half the nodes is a truncated download: refused,
// nothing written, unless forced. A damaged one never verifies.
TEST(PackedList, ATruncatedListIsRefusedUnlessForced) {
  ListGenerator generator(331);
  std::vector<std::string> body;
  for (int i = 0; i < 100; ++i) {
    std::string line = ",";
    line += std::to_string(i + 1);
    line += ",A_BBS,Town,Sysop,-Unpublished-,300";
    body.push_back(line);
  }
  ListText list362 = MakeList("Friday, December 27, 1996", 362, body);
  ListText short003 = MakeList("Friday, January 3, 1997", 3,
                               std::vector<std::string>(body.begin(), body.begin() + 49));
  DiffDir dir;
  dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  dir.Write("NL/NODELIST.Z03", Zip({{"NODELIST.003", short003.Bytes(), ""}}), kFriday + kWeek);
  const auto before = dir.Snapshot();
  ProgramResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, nodediff::kExitShortList);
  EXPECT_EQ(r.out, "unpacking NL/NODELIST.Z03\n");
  EXPECT_EQ(r.err,
            "kelpiediff: the list NL/NODELIST.Z03 holds 49 nodes, less than half the 100 of "
            "NL/NODELIST.362 (a truncated download?); --force takes it; nothing written\n");
  EXPECT_EQ(dir.Snapshot(), before);

  r = dir.Run({"--force", "NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), short003.Bytes());

  // Half the nodes is still taken; a list whose CRC is wrong is not.
  DiffDir half;
  ListText half003 = MakeList("Friday, January 3, 1997", 3,
                              std::vector<std::string>(body.begin(), body.begin() + 50));
  half.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  half.Write("NL/NODELIST.Z03", Zip({{"NODELIST.003", half003.Bytes(), ""}}), kFriday + kWeek);
  EXPECT_EQ(half.Run({"NL/NODELIST"}).exit_code, 0);
  EXPECT_EQ(half.Read("NL/NODELIST.003"), half003.Bytes());

  DiffDir damaged;
  std::string bytes = half003.Bytes();
  bytes[bytes.size() - 10] ^= 1;
  damaged.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  damaged.Write("NL/NODELIST.Z03", Zip({{"NODELIST.003", bytes, ""}}), kFriday + kWeek);
  const auto damaged_before = damaged.Snapshot();
  r = damaged.Run({"--force", "NL/NODELIST"});
  EXPECT_EQ(r.exit_code, nodediff::kExitCrcMismatch);
  EXPECT_EQ(damaged.Snapshot(), damaged_before);
}

// ---- Archives that are refused

TEST(PackedDiff, UnsafeArchivesAreRefusedAndNothingIsWritten) {
  ListGenerator generator(341);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(40));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  const std::string zeros(2u << 20, '\0');
  const std::string huge(65u << 20, 'A');
  std::string truncated = Zip({{"NODEDIFF.003", diff + std::string(4000, 'x'), ""}});
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* what;
    std::string archive;
    std::string problem;
  };
  const Case cases[] = {
      {"a directory part", Zip({{"NL/NODEDIFF.003", diff, ""}}),
       "the member NL/NODEDIFF.003 has a directory part"},
      {"a way out", Zip({{"../NODEDIFF.003", diff, ""}}),
       "the member ../NODEDIFF.003 has a directory part"},
      // DOS's spelling: as libarchive hands it over from a ZIP, and as it
      // stands in a tar.
      {"a way out in DOS's spelling", Zip({{"..\\NODEDIFF.003", diff, ""}}),
       "the member ../NODEDIFF.003 has a directory part"},
      {"a way out in DOS's spelling, in a tar", TarGz({{"..\\NODEDIFF.003", diff, ""}}),
       "the member ..\\NODEDIFF.003 has a directory part"},
      {"a drive", Zip({{"C:NODEDIFF.003", diff, ""}}),
       "the member C:NODEDIFF.003 has a directory part"},
      {"a symbolic link", Zip({{"NODEDIFF.003", "", "/etc/passwd"}}),
       "the member NODEDIFF.003 is a link"},
      {"a zip bomb", Zip({{"NODEDIFF.003", diff + zeros, ""}}),
       "its member NODEDIFF.003 unpacks to more than 100 times the archive's size"},
      {"beyond the cap", Zip({{"NODEDIFF.003", huge, ""}}),
       "the member NODEDIFF.003 is larger than 64 MiB"},
      {"two diffs", Zip({{"NODEDIFF.003", diff, ""}, {"NODEDIFF.004", diff, ""}}),
       "it holds both NODEDIFF.003 and NODEDIFF.004"},
      {"no diff", Zip({{"README.TXT", diff, ""}}), "it holds no member named NODEDIFF.nnn"},
      {"no number after the dot", Zip({{"NODEDIFF.-03", diff, ""}}),
       "it holds no member named NODEDIFF.nnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiffDir dir;
    dir.Write("NL/NODELIST.362", old_list.Bytes());
    dir.Write("NL/NODEDIFF.Z03", c.archive, kFriday + kWeek);
    const auto before = dir.Snapshot();
    ProgramResult r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelpiediff: NL/NODEDIFF.Z03 is refused: " + c.problem + "; nothing written\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  // A damaged archive is refused as well.
  DiffDir dir;
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.003", truncated, kFriday + kWeek);
  const auto before = dir.Snapshot();
  ProgramResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
  EXPECT_EQ(r.err.rfind("kelpiediff: NL/NODEDIFF.003 is refused: ", 0), 0u) << r.err;
  EXPECT_EQ(dir.Snapshot(), before);
}

// ---- Othernets

TEST(Othernet, NamesWithTheirOwnDiffName) {
  struct Case {
    std::string list;       // the old list
    std::string diff;       // its diff
    std::string diff_name;  // --diff-name, "" for none
    std::string path;       // the list as given
    std::string new_list;   // the list written
    bool packed;
  };
  const Case cases[] = {
      {"FSXNET.226", "FSXDIFF.233", "FSXDIFF", "NL/FSXNET", "FSXNET.233", false},
      {"fsxnet.226", "fsxdiff.z33", "FSXDIFF", "NL/fsxnet", "fsxnet.233", true},
      {"tqwnet.226", "tqwnet.d33", "tqwnet.d", "NL/tqwnet", "tqwnet.233", false},
      {"TQWNET.226", "TQWNET.D33", "tqwnet.d", "NL/tqwnet", "TQWNET.233", true},
      {"tqwnet.299", "tqwnet.d06", "TQWNET.D", "NL/TQWNET", "tqwnet.306", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diff);
    const int old_day = std::stoi(c.list.substr(c.list.size() - 3));
    const int new_day = std::stoi(c.new_list.substr(c.new_list.size() - 3));
    ListGenerator generator(351);
    ListText old_list = MakeList(Dated(old_day), old_day, generator.Body(60));
    ListText new_list;
    std::string diff;
    generator.MakeDiff(old_list, Dated(new_day), new_day, &new_list, &diff);
    DiffDir dir;
    dir.Write("NL/" + c.list, old_list.Bytes());
    const std::string member = c.diff.substr(0, c.diff.size() - 3) + Day3(new_day);
    dir.Write("NL/" + c.diff, c.packed ? Zip({{member, diff, ""}}) : diff, kFriday + kWeek);
    std::vector<std::string> args;
    if (!c.diff_name.empty()) args = {"--diff-name", c.diff_name};
    args.push_back(c.path);
    ProgramResult r = dir.Run(args);
    EXPECT_EQ(r.out, "applying NL/" + c.diff + " to NL/" + c.list + "\n" +
                         NewListLine(new_day, new_list) + "wrote NL/" + c.new_list + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.Read("NL/" + c.new_list), new_list.Bytes());
  }
}

// With the letter form, the diff's day is placed after the day of the list
// its first line names: tqwnet.d33 for the list of day 133 is day 140's
// diff when it names day 133... it is not, so it is passed over; the one for
// day 226 is applied.
TEST(Othernet, TheTwoDigitDayFollowsTheListTheDiffNames) {
  ListGenerator generator(361);
  ListText list226 = MakeList(Dated(226), 226, generator.Body(30));
  ListText list233;
  std::string diff233;
  generator.MakeDiff(list226, Dated(233), 233, &list233, &diff233);
  ListText list126 = MakeList(Dated(126), 126, generator.Body(10));
  ListText list133;
  std::string diff133;
  generator.MakeDiff(list126, Dated(133), 133, &list133, &diff133);

  DiffDir dir;
  dir.Write("NL/tqwnet.226", list226.Bytes());
  dir.Write("NL/tqwnet.d33", diff233, kFriday + kWeek);
  ProgramResult r = dir.Run({"--diff-name", "tqwnet.d", "NL/tqwnet"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("NL/tqwnet.233"), list233.Bytes());

  // Last year's diff of the same name, for the list of day 126, is old.
  DiffDir old;
  old.Write("NL/tqwnet.226", list226.Bytes());
  old.Write("NL/tqwnet.d33", diff133, kFriday + kWeek);
  const auto before = old.Snapshot();
  r = old.Run({"--diff-name", "tqwnet.d", "NL/tqwnet"});
  EXPECT_EQ(r.out, "NL/tqwnet.226 is up to date\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(old.Snapshot(), before);
}

// ---- The exit code of a run that finds nothing new

TEST(Strict, NothingNewHasItsOwnCode) {
  ListGenerator generator(371);
  ListText list362 = MakeList(Dated(362), 362, generator.Body(10));
  ListText list003;
  std::string diff003;
  generator.MakeDiff(list362, Dated(3), 3, &list003, &diff003);
  struct Case {
    std::map<std::string, std::string> env;
    int nothing_new;
  };
  const Case cases[] = {
      {{}, 0},
      {{{"KELPIE_STRICT", "0"}}, 0},
      {{{"KELPIE_STRICT", "1"}}, nodediff::kExitNothingNew},
  };
  for (const Case& c : cases) {
    DiffDir dir;
    dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
    ProgramResult r = dir.Run({"NL/NODELIST"}, c.env);
    EXPECT_EQ(r.out, "NL/NODELIST.362 is up to date\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, c.nothing_new);
    // Something new is 0 either way.
    dir.Write("NL/NODEDIFF.Z03", Zip({{"NODEDIFF.003", diff003, ""}}), kFriday + kWeek);
    r = dir.Run({"NL/NODELIST"}, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(dir.Read("NL/NODELIST.003"), list003.Bytes());
  }
}

}  // namespace
}  // namespace kelpie::test
