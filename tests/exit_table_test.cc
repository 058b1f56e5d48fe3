// Each program's table of exit codes against its manual page's EXIT STATUS
// list and its --help, run from the real programs; and the check itself on
// a table of disagreements it must find.
#include <span>
#include <string>
#include <vector>

#include "conf/program.h"
#include "driver/exit_codes.h"
#include "gtest/gtest.h"
#include "history/program.h"
#include "nodediff/exit_codes.h"
#include "tests/exit_table_check.h"
#include "tests/test_util.h"
#include "view/exit_codes.h"
#include "web/exit_codes.h"

namespace kelpie::testing {
namespace {

using test::ReadFile;
using test::RunProgramIn;

// help_lists_codes states what the help is expected to do; the test checks it both ways before
// relying on it.
struct Program {
  const char* program;  // the binary
  const char* page;     // its manual page, in docs/
  std::span<const ExitCodeRow> table;
  bool help_lists_codes;
};

// The first two rows share a page and a table, so the help of both binaries must list the same
// codes.
const Program kPrograms[] = {
    {KELPIE_DOS_PROGRAM, "kelpie.1", kCompilerExitCodes, true},
    {KELPIE_OS2_PROGRAM, "kelpie.1", kCompilerExitCodes, true},
    {KELPIEVIEW_PROGRAM, "kelpieview.1", view::kViewExitCodes, true},
    {KELPIEDIFF_PROGRAM, "kelpiediff.1", nodediff::kDiffExitCodes, true},
    {KELPIECONF_PROGRAM, "kelpieconf.1", conf::kConfExitCodes, true},
    {KELPIEWEB_PROGRAM, "kelpieweb.1", web::kWebExitCodes, true},
    {KELPIEHISTORY_PROGRAM, "kelpiehistory.1", history::kHistoryExitCodes, false},
};

TEST(ExitTable, EachProgramsTableIsWhatItsManualPageAndHelpList) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.program);
    const std::string roff = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/docs/" + p.page);
    // An ASSERT that fails ends the whole test, leaving the later programs unchecked, while the
    // EXPECT at the end of the loop lets the next program run.
    ASSERT_FALSE(roff.empty()) << p.page;
    const test::ProgramResult help = RunProgramIn(::testing::TempDir(), p.program, {"--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    // Without this, a program marked false whose help does list codes would go unnoticed, as its
    // help is not compared below.
    ASSERT_EQ(HelpExitCodes(help.out).empty(), !p.help_lists_codes) << help.out;
    const std::vector<std::string> problems =
        ExitTableDisagreements(p.table, roff, p.help_lists_codes ? &help.out : nullptr);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }
}

// A small page and help that agree with kTable, and the faults the check
// must find in them.
constexpr ExitCodeRow kTable[] = {
    {"done", 0, "done"}, {"busy", 32, "busy"}, {"usage", 87, "a bad command line"}};

// Numbers that must not be read stand around the three real codes: 5 and 9 are tagged, but in
// other sections, and the tags "other" and ".B 2, 3, 5, ..." are not single numbers.
const char kPage[] =
    ".SH DESCRIPTION\n.TP\n.B 5\nnot an exit code\n"
    ".SH \"EXIT STATUS\"\n.TP\n.B 0\nDone.\n.TP\n.B 32\nBusy.\n.TP\n.B 87\nBad.\n"
    ".TP\nother\nA DOS error number (2, 5, ...).\n.TP\n.B 2, 3, 5, ...\nDOS.\n"
    ".SH EXAMPLES\n.TP\n.B 9\nnot one either\n";
// Here 1 and 14 stand before "Exit codes:", 2 follows "by" and not a separator, and 3 and 5 come
// after the cut at "DOS error number".
const char kHelp[] =
    "  KELPIE_STRICT  1: end with 14 instead\n\n"
    "Exit codes: 0 done, 32 busy (held\nby 2 others), 87 a bad command line; a failed\n"
    "file operation exits with its DOS error number (3 path not found, 5 ...).\n";

// The unchanged page, help and table are shown to agree first, so each problem found later comes
// from the one change its case makes.
TEST(ExitTable, FindsEachDisagreement) {
  EXPECT_EQ(ManPageExitCodes(kPage), (std::vector<int>{0, 32, 87}));
  EXPECT_EQ(HelpExitCodes(kHelp), (std::vector<int>{0, 32, 87}));
  const std::string help = kHelp;
  EXPECT_TRUE(ExitTableDisagreements(kTable, kPage, &help).empty());

  struct Case {
    std::string page, help;
    std::vector<ExitCodeRow> table;
    std::vector<std::string> problems;
  };
  const std::vector<ExitCodeRow> rows(std::begin(kTable), std::end(kTable));
  std::vector<ExitCodeRow> added = rows;
  added.push_back({"lost", 9, "lost"});
  std::vector<ExitCodeRow> twice = rows;
  // Only the table's own check reports this row: the set of codes still holds 32 once, so page and
  // help agree with it.
  twice.push_back({"again", 32, "again"});
  // The part must occur in the text: otherwise find gives npos and erase throws std::out_of_range,
  // so a part that no longer fits kPage or kHelp cannot pass quietly as no change.
  auto without = [](std::string text, const std::string& part) {
    text.erase(text.find(part), part.size());
    return text;
  };
  // Code 9 is lacking from the page although EXAMPLES tags it, as that section is not read. The
  // page with 40 has a second EXIT STATUS heading, which turns reading on again and adds 40 to 0,
  // 32 and 87.
  const Case cases[] = {
      {kPage, kHelp, added, {"the manual page lacks 9", "the help lacks 9"}},
      {without(kPage, ".TP\n.B 32\nBusy.\n"), kHelp, rows, {"the manual page lacks 32"}},
      {kPage, without(kHelp, "32 busy (held\nby 2 others), "), rows, {"the help lacks 32"}},
      {std::string(kPage) + ".SH \"EXIT STATUS\"\n.TP\n.B 40\nNew.\n",
       kHelp,
       rows,
       {"the manual page names 40, which the table does not hold"}},
      {kPage,
       std::string("Exit codes: 0 done, 16 short, 32 busy, 87 bad"),
       rows,
       {"the help names 16, which the table does not hold"}},
      {kPage,
       std::string("Exit codes: 0 done, 32 busy, 32 held, 87 bad"),
       rows,
       {"the help names a code twice"}},
      {kPage, kHelp, twice, {"the table holds 32 twice"}},
  };
  for (const Case& c : cases) {
    // Each case needs at least one expected problem, as front() on an empty vector is undefined.
    SCOPED_TRACE(c.problems.front());
    // Whole vectors are compared, so wording, order and any additional problem count.
    EXPECT_EQ(ExitTableDisagreements(c.table, c.page, &c.help), c.problems);
  }
}

}  // namespace
}  // namespace kelpie::testing
