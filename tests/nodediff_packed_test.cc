// The real kelpiediff with the weekly update as it arrives: diffs and full
// lists packed in archives under any name and case, othernets' names,
// archives that must be refused, a truncated full list, and the exit code
// of a strict run that finds nothing new.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "files/packed.h"
#include "gtest/gtest.h"
#include "nodediff/exit_codes.h"
#include "tests/nodediff_archives.h"
#include "tests/nodediff_dir.h"
#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

std::string Crc(const ListText& list) { return list.lines[0].substr(list.lines[0].size() - 5); }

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

// The lines of a program's output, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string TarGz(const std::vector<Member>& members) {
  return Packed(archive_write_set_format_ustar, members, archive_write_add_filter_gzip);
}

// ---- Packed diffs

// A diff packed in a ZIP or a tar, under each name sysops see, makes the
// same bytes as the plain diff does.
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
    std::string (*pack)(const std::vector<Member>&);
  };
  const Case cases[] = {
      {"NODEDIFF.Z03", "NODEDIFF.003", "NODELIST.362", Zip},
      {"nodediff.a03", "nodediff.003", "nodelist.362", Zip},
      {"NODEDIFF.003", "NODEDIFF.003", "NODELIST.362", Zip},  // packed, with a plain name
      {"NodeDiff.z03", "NODEDIFF.003", "NODELIST.362", Zip},
      // tar is told by bytes 257 on; compressed, by what the filter gives.
      {"NODEDIFF.T03", "NODEDIFF.003", "NODELIST.362", Tar},
      {"NODEDIFF.003", "NODEDIFF.003", "NODELIST.362", Tar},
      {"NODEDIFF.G03", "NODEDIFF.003", "NODELIST.362", TarGz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DiffDir dir;
    const std::string packed =
        c.pack({{"FILE_ID.DIZ", "the weekly diff\r\n", ""}, {c.member, diff, ""}});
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
    if (stat((dir.path() + "/NL/" + new_name).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mtime, kFriday + kWeek);
    } else {
      ADD_FAILURE() << "no NL/" << new_name;
    }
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
  EXPECT_EQ(r.err,
            "kelpiediff: NL/NODEDIFF.A03 is refused: the member ../DIFF.003 has a "
            "directory part; nothing written\n");
  EXPECT_EQ(unsafe.Snapshot(), unsafe_before);
  EXPECT_FALSE(FileExists(unsafe.path() + "/DIFF.003"));
}

// arc unpacks what an ARC member really holds, whatever its header states:
// what it wrote must be what the header states, or the archive is refused,
// and no file may grow past one byte more than that.
TEST(PackedDiff, AnArcMemberMustHoldWhatItsHeaderStates) {
  if (!HaveArc()) GTEST_SKIP() << "arc is not installed";
  ListGenerator generator(315);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(900));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  ASSERT_GT(diff.size(), 1000u);
  const std::string packed = Arc("NODEDIFF.003", diff);
  ASSERT_FALSE(packed.empty());
  ASSERT_EQ(packed.compare(kArcNameAt, 13, std::string("NODEDIFF.003\0", 13)), 0);
  const uint32_t holds = static_cast<uint32_t>(diff.size());
  const std::string refused = "kelpiediff: NL/NODEDIFF.A03 is refused: its member NODEDIFF.003 ";
  struct Case {
    uint32_t states;
    std::string err;
  };
  const Case cases[] = {
      {10, refused + "holds more than the 10 bytes its header states; nothing written\n"},
      {holds - 1, refused + "holds more than the " + std::to_string(holds - 1) +
                      " bytes its header states; nothing written\n"},
      {holds + 1, refused + "holds " + std::to_string(holds) + " bytes, not the " +
                      std::to_string(holds + 1) + " its header states; nothing written\n"},
      {40000000, refused + "holds " + std::to_string(holds) + " bytes, not the 40000000 its " +
                     "header states; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states);
    std::string lying = packed;
    SetArcUnpackedSize(&lying, 0, c.states);
    DiffDir dir;
    dir.Write("NL/NODELIST.362", old_list.Bytes());
    dir.Write("NL/NODEDIFF.A03", lying, kFriday + kWeek);
    const auto before = dir.Snapshot();
    ProgramResult r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
  }

  // nomarch unpacks no more than the header states, and finds the CRC wrong.
  if (std::system("command -v nomarch >/dev/null 2>&1") != 0) return;
  DiffDir dir;
  MakeDir(dir.path() + "/BIN");
  ASSERT_EQ(symlink("/usr/bin/nomarch", (dir.path() + "/BIN/nomarch").c_str()), 0);
  const std::map<std::string, std::string> only_nomarch = {{"PATH", dir.path() + "/BIN"}};
  std::string lying = packed;
  SetArcUnpackedSize(&lying, 0, 10);
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.A03", lying, kFriday + kWeek);
  const auto before = dir.Snapshot();
  ProgramResult r = dir.Run({"NL/NODELIST"}, only_nomarch);
  EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
  EXPECT_EQ(r.err,
            "kelpiediff: NL/NODEDIFF.A03 is refused: nomarch could not unpack it "
            "(exit 1); nothing written\n");
  EXPECT_EQ(dir.Snapshot(), before);
  // ...and takes the true archive, its member's name in its own case.
  dir.Write("NL/NODEDIFF.A03", packed, kFriday + kWeek);
  r = dir.Run({"NL/NODELIST"}, only_nomarch);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), new_list.Bytes());
}

// Whatever the unpacking program does, no file it writes grows past one
// byte more than the header states: here a stand-in for arc that writes
// 4 MB of zeros, and notes how far it got.
TEST(PackedDiff, NoFileTheUnpackerWritesGrowsPastTheLimit) {
  ListGenerator generator(317);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(20));
  DiffDir dir;
  MakeDir(dir.path() + "/BIN");
  const std::string wrote = dir.path() + "/WROTE";
  WriteFile(dir.path() + "/BIN/arc",
            "#!/bin/sh\n"
            "dd if=/dev/zero of=NODEDIFF.003 bs=4096 count=1000 2>/dev/null\n"
            "wc -c < NODEDIFF.003 > '" +
                wrote + "'\n");
  ASSERT_EQ(chmod((dir.path() + "/BIN/arc").c_str(), 0755), 0);
  // One member, stored, of 4 bytes that it states unpack to 10.
  std::string header(
      "\x1a\x02"
      "NODEDIFF.003\0",
      15);
  header += std::string(
      "\x04\0\0\0"
      "\0\0"
      "\0\0"
      "\0\0"
      "\x0a\0\0\0",
      14);
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.A03", header + "abcd" + std::string("\x1a\0", 2), kFriday + kWeek);
  const auto before = dir.Snapshot();
  ProgramResult r = dir.Run({"NL/NODELIST"}, {{"PATH", dir.path() + "/BIN"}});
  EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpiediff: NL/NODEDIFF.A03 is refused: its member NODEDIFF.003 holds more "
            "than the 10 bytes its header states; nothing written\n");
  EXPECT_EQ(ReadFile(wrote), "11\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

// A short diff that unpacks to far more than a hundred times its archive,
// yet stays under the size from which the ratio counts, is applied: here a
// stand-in for arc writes the diff from a 64-byte archive.
TEST(PackedDiff, ASmallMemberIsAppliedWhateverItsRatio) {
  ListGenerator generator(319);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(4000));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  const std::string archive =
      ArcByHand("NODEDIFF.003", std::string(33, 'x'), 8, static_cast<uint32_t>(diff.size()));
  ASSERT_EQ(archive.size(), 64u);
  ASSERT_GT(diff.size(), 100 * archive.size());
  ASSERT_LT(diff.size(), nodediff::kRatioFloor);
  DiffDir dir;
  MakeDir(dir.path() + "/BIN");
  WriteFile(dir.path() + "/BIN/member", diff);
  WriteFile(dir.path() + "/BIN/arc",
            "#!/bin/sh\nexec /bin/cp '" + dir.path() + "/BIN/member' NODEDIFF.003\n");
  ASSERT_EQ(chmod((dir.path() + "/BIN/arc").c_str(), 0755), 0);
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.A03", archive, kFriday + kWeek);
  ProgramResult r = dir.Run({"NL/NODELIST"}, {{"PATH", dir.path() + "/BIN"}});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), new_list.Bytes());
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
    EXPECT_EQ(r.err,
              "kelpiediff: NL/NODEDIFF.A03 is refused: " + c.problem + "; nothing written\n");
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
    EXPECT_EQ(r.err,
              "kelpiediff: NL/NODEDIFF.Z03 is refused: " + c.problem + "; nothing written\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  // A damaged archive is refused as well: one cut in half, and a ZIP
  // member's header cut short after its fixed part (161 bytes of name
  // stated, none there), for which libarchive states no reason.
  const std::string header_cut_short(
      "PK\x03\x04\x14\x00\xff\xff#^\xfd\x00\x00\xa1\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\xa1\x00\x00\x00\x00\x00",
      30);
  for (const std::string& damaged : {truncated, header_cut_short}) {
    DiffDir dir;
    dir.Write("NL/NODELIST.362", old_list.Bytes());
    dir.Write("NL/NODEDIFF.003", damaged, kFriday + kWeek);
    const auto before = dir.Snapshot();
    ProgramResult r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
    EXPECT_EQ(r.err.rfind("kelpiediff: NL/NODEDIFF.003 is refused: ", 0), 0u) << r.err;
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// A file under a diff's or a list's name that cannot be used is named with
// its reason, and a run that applies nothing else ends with 12 (strict or
// not), its last line saying why nothing was written; an archive in a
// format kelpiediff does not take, or a tar holding a link, is refused.
TEST(PackedDiff, DiffsThatCannotBeUsedAreNamedAndTheRunEndsWith12) {
  ListGenerator generator(343);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(40));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  const std::string warning = "kelpiediff: warning: NL/";
  const std::string not_brought = "kelpiediff: NL/NODELIST.362 is not brought up to date: NL/";
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::string err;
  };
  const Case cases[] = {
      {"an empty packed diff", "NODEDIFF.Z03", "",
       warning + "NODEDIFF.Z03: the file is empty\n" + not_brought +
           "NODEDIFF.Z03 could not be used; nothing written\n"},
      {"an empty diff", "NODEDIFF.003", "",
       warning + "NODEDIFF.003: the file is empty\n" + not_brought +
           "NODEDIFF.003 could not be used; nothing written\n"},
      {"an empty packed list", "NODELIST.Z03", "",
       warning + "NODELIST.Z03: the file is empty\n" + not_brought +
           "NODELIST.Z03 could not be used; nothing written\n"},
      {"an empty member", "NODEDIFF.Z03", Zip({{"NODEDIFF.003", "", ""}}),
       warning + "NODEDIFF.Z03: its member NODEDIFF.003 is empty\n" + not_brought +
           "NODEDIFF.Z03 could not be used; nothing written\n"},
      {"a ZIP in a ZIP", "NODEDIFF.Z03",
       Zip({{"NODEDIFF.003", Zip({{"NODEDIFF.003", diff, ""}}), ""}}),
       warning + "NODEDIFF.Z03: its member NODEDIFF.003 is itself an archive (ZIP)\n" +
           not_brought + "NODEDIFF.Z03 could not be used; nothing written\n"},
      {"a tar.gz in a ZIP, plain name", "NODEDIFF.003",
       Zip({{"NODEDIFF.003", TarGz({{"NODEDIFF.003", diff, ""}}), ""}}),
       warning + "NODEDIFF.003: its member NODEDIFF.003 is itself an archive (tar)\n" +
           not_brought + "NODEDIFF.003 could not be used; nothing written\n"},
      {"a packed list in a tar", "NODELIST.T03",
       Tar({{"NODELIST.003", Zip({{"NODELIST.003", old_list.Bytes(), ""}}), ""}}),
       warning + "NODELIST.T03: its member NODELIST.003 is itself an archive (ZIP)\n" +
           not_brought + "NODELIST.T03 could not be used; nothing written\n"},
      {"no day to place it by", "NODEDIFF.Z03", Zip({{"NODEDIFF.003", "a letter\r\n", ""}}),
       warning + "NODEDIFF.Z03: its first line has no day number\n" + not_brought +
           "NODEDIFF.Z03 could not be used; nothing written\n"},
      {"a tar holding a link", "NODEDIFF.T03", Tar({{"NODEDIFF.003", "", "/etc/passwd"}}),
       "kelpiediff: NL/NODEDIFF.T03 is refused: the member NODEDIFF.003 is a link; "
       "nothing written\n"},
      {"a cpio archive", "NODEDIFF.Z03",
       Packed(archive_write_set_format_cpio, {{"NODEDIFF.003", diff, ""}}),
       "kelpiediff: NL/NODEDIFF.Z03 is refused: it is an archive in cpio format, which "
       "kelpiediff does not take; nothing written\n"},
      {"an ISO 9660 image", "NODEDIFF.003",
       Packed(archive_write_set_format_iso9660, {{"NODEDIFF.003", diff, ""}}),
       "kelpiediff: NL/NODEDIFF.003 is refused: it is an archive in ISO 9660 format, which "
       "kelpiediff does not take; nothing written\n"},
      {"an ARJ archive", "NODEDIFF.J03", std::string("\x60\xea\x2a\x00", 4) + diff,
       "kelpiediff: NL/NODEDIFF.J03 is refused: it is an archive in ARJ format, which "
       "kelpiediff does not take; nothing written\n"},
  };
  for (const Case& c : cases) {
    for (const char* strict : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.what) + ", KELPIE_STRICT=" + strict);
      DiffDir dir;
      dir.Write("NL/NODELIST.362", old_list.Bytes());
      dir.Write("NL/" + c.file, c.bytes, kFriday + kWeek);
      const auto before = dir.Snapshot();
      ProgramResult r = dir.Run({"NL/NODELIST"}, {{"KELPIE_STRICT", strict}});
      EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(dir.Snapshot(), before);
    }
  }

  // Several are counted; a name is escaped as in every message.
  DiffDir dir;
  const std::string inbound = "IN\x1b[2J";
  MakeDir(dir.path() + "/" + inbound);
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write(inbound + "/NODEDIFF.Z03", "", kFriday + kWeek);
  dir.Write(inbound + "/NODEDIFF.A03", Zip({{"NODEDIFF.003", "", ""}}), kFriday + kWeek);
  ProgramResult r = dir.Run({"--diffs", inbound, "NL/NODELIST"});
  EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Sorted(Lines(r.err)),
            Sorted({"kelpiediff: NL/NODELIST.362 is not brought up to date: 2 files could not "
                    "be used; nothing written",
                    "kelpiediff: warning: IN\\x1B[2J/NODEDIFF.A03: its member NODEDIFF.003 is "
                    "empty",
                    "kelpiediff: warning: IN\\x1B[2J/NODEDIFF.Z03: the file is empty"}));
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(Lines(r.err).back(),
            "kelpiediff: NL/NODELIST.362 is not brought up to date: 2 files could not be used; "
            "nothing written");

  // With no list yet, the list is named as it was given.
  DiffDir first;
  first.Write("NL/NODELIST.Z03", "", kFriday + kWeek);
  r = first.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, nodediff::kExitRefusedArchive);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpiediff: warning: NL/NODELIST.Z03: the file is empty\n"
            "kelpiediff: NL/NODELIST is not brought up to date: NL/NODELIST.Z03 could "
            "not be used; nothing written\n");
  EXPECT_EQ(first.Files(), std::vector<std::string>{"NODELIST.Z03"});
}

// Beside a diff or a full list that is applied, the one that cannot be
// used is still named, and the run ends as it would without it.
TEST(PackedDiff, AFileThatCannotBeUsedBesideOneThatIsApplied) {
  ListGenerator generator(345);
  ListText list362 = MakeList("Friday, December 27, 1996", 362, generator.Body(40));
  ListText list003 = MakeList("Friday, January 3, 1997", 3, generator.Body(42));
  ListText list010;
  std::string diff010;
  generator.MakeDiff(list003, "Friday, January 10, 1997", 10, &list010, &diff010);

  DiffDir dir;
  dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
  dir.Write("NL/NODELIST.A03", "", kFriday + kWeek);
  dir.Write("NL/NODELIST.Z03", Zip({{"NODELIST.003", list003.Bytes(), ""}}), kFriday + kWeek);
  dir.Write("NL/NODEDIFF.010", diff010, kFriday + 2 * kWeek);
  dir.Write("NL/NODEDIFF.Z10", Zip({{"NODEDIFF.010", "", ""}}), kFriday + 2 * kWeek);
  for (const char* strict : {"0", "1"}) {
    SCOPED_TRACE(std::string("KELPIE_STRICT=") + strict);
    DiffDir run;
    for (const auto& [name, bytes] : dir.Snapshot()) {
      run.Write("NL/" + name, bytes, name == "NODELIST.362" ? kFriday : kFriday + kWeek);
    }
    ProgramResult r = run.Run({"NL/NODELIST"}, {{"KELPIE_STRICT", strict}});
    EXPECT_EQ(r.out, "unpacking NL/NODELIST.Z03\nnew list: day 003, " +
                         std::to_string(Nodes(list003)) + " nodes, CRC " + Crc(list003) +
                         " verifies\n"
                         "applying NL/NODEDIFF.010 to the new list of day 003\n" +
                         NewListLine(10, list010) + "wrote NL/NODELIST.010\n");
    EXPECT_EQ(r.err,
              "kelpiediff: warning: NL/NODELIST.A03: the file is empty\n"
              "kelpiediff: warning: NL/NODEDIFF.Z10: its member NODEDIFF.010 is empty\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(run.Read("NL/NODELIST.010"), list010.Bytes());
  }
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
  // Only 1 turns the code on; a value not understood is told on every run.
  const std::string not_understood =
      " is not understood: only 1 turns the strict exit codes on; this run is not strict\n";
  struct Case {
    std::map<std::string, std::string> env;
    int nothing_new;
    std::string err;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{{"KELPIE_STRICT", ""}}, 0, ""},
      {{{"KELPIE_STRICT", "0"}}, 0, ""},
      {{{"KELPIE_STRICT", "1"}}, nodediff::kExitNothingNew, ""},
      {{{"KELPIE_STRICT", "yes"}}, 0, "kelpiediff: warning: KELPIE_STRICT=yes" + not_understood},
      {{{"KELPIE_STRICT", "2"}}, 0, "kelpiediff: warning: KELPIE_STRICT=2" + not_understood},
      {{{"KELPIE_STRICT", "\x1b]0;x\x07"}},
       0,
       "kelpiediff: warning: KELPIE_STRICT=\\x1B]0;x\\x07" + not_understood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "unset" : "\"" + c.env.begin()->second + "\"");
    DiffDir dir;
    dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
    ProgramResult r = dir.Run({"NL/NODELIST"}, c.env);
    EXPECT_EQ(r.out, "NL/NODELIST.362 is up to date\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.nothing_new);
    // Something new is 0 either way.
    dir.Write("NL/NODEDIFF.Z03", Zip({{"NODEDIFF.003", diff003, ""}}), kFriday + kWeek);
    r = dir.Run({"NL/NODELIST"}, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Read("NL/NODELIST.003"), list003.Bytes());
  }
}

}  // namespace
}  // namespace kelpie::test
