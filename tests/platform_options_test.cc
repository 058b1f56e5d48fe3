// The host programs' command line: each word taken in order by its option's
// handler, values given either way, operands, help and version, and the
// first fault reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/options.h"

namespace kelpie {
namespace {

using Outcome = OptionParser::Outcome;

// A small program's command line: a flag, a value that may be given more
// than once, a value that may be left out, and operands. Each handler notes
// what it was given in `trace`; --dir refuses an empty value and an operand
// "bad".
struct Program {
  explicit Program(OptionRules rules) : parser(rules) {
    parser.Flag("--json", [this](std::string*) {
      trace += "json;";
      return true;
    });
    parser.Value(
        "--dir",
        [this](const std::string& dir, std::string* why) {
          if (dir.empty()) *why = "--dir wants a directory";
          trace += "dir=" + dir + ";";
          return !dir.empty();
        },
        "--dir wants a directory");
    parser.Value("--index", [this](const std::string& path, std::string*) {
      trace += "index=" + path + ";";
      return true;
    });
    parser.MaybeValue("--list", [this](const std::string* file, std::string*) {
      trace += file ? "list=" + *file + ";" : "list;";
      return true;
    });
    parser.Operand([this](const std::string& word, std::string* why) {
      if (word == "bad") *why = "not an operand: bad";
      trace += "op=" + word + ";";
      return word != "bad";
    });
  }
  OptionParser parser;
  std::string trace;
};

struct Case {
  std::vector<std::string> args;
  Outcome outcome;
  std::string trace;    // what the handlers were given, in order
  std::string message;  // for kBad
};

void Check(const OptionRules& rules, const Case& c) {
  std::string joined;
  for (const std::string& a : c.args) joined += "[" + a + "]";
  SCOPED_TRACE(joined);
  Program program(rules);
  std::string message;
  EXPECT_EQ(program.parser.Parse(c.args, &message), c.outcome);
  EXPECT_EQ(program.trace, c.trace);
  EXPECT_EQ(message, c.message);
}

TEST(OptionParser, OptionsValuesAndOperandsInOrder) {
  const Case cases[] = {
      {{}, Outcome::kRun, "", ""},
      {{"a", "--json", "b"}, Outcome::kRun, "op=a;json;op=b;", ""},
      // A value follows, or is given after '='; the next word is the value
      // whatever it holds.
      {{"--index", "X", "--index=Y", "--index=", "--index", "-z"},
       Outcome::kRun,
       "index=X;index=Y;index=;index=-z;",
       ""},
      // Repeated: the handler is called for each.
      {{"--dir", "A", "--dir=B", "--dir", "A"}, Outcome::kRun, "dir=A;dir=B;dir=A;", ""},
      // A value that may be left out takes the next word unless it is empty
      // or begins with '-'.
      {{"--list", "F", "--list", "--json", "--list=", "--list", ""},
       Outcome::kRun,
       "list=F;list;json;list=;list;op=;",
       ""},
      {{"--list"}, Outcome::kRun, "list;", ""},
      {{""}, Outcome::kRun, "op=;", ""},
      // Faults: the first one stops the parse.
      {{"--json", "--bogus", "--frob"}, Outcome::kBad, "json;", "unknown option --bogus"},
      {{"--json=1"}, Outcome::kBad, "", "unknown option --json=1"},
      {{"--indexes"}, Outcome::kBad, "", "unknown option --indexes"},
      {{"-j"}, Outcome::kBad, "", "unknown option -j"},
      {{"a", "--index"}, Outcome::kBad, "op=a;", "--index needs a value"},
      {{"--dir"}, Outcome::kBad, "", "--dir wants a directory"},
      {{"--dir=", "--bogus"}, Outcome::kBad, "dir=;", "--dir wants a directory"},
      {{"bad", "--bogus"}, Outcome::kBad, "op=bad;", "not an operand: bad"},
      // Help and version as they come: later words are not looked at,
      // earlier faults win, and a value is not taken for one.
      {{"a", "--help", "--bogus"}, Outcome::kHelp, "op=a;", ""},
      {{"-h"}, Outcome::kHelp, "", ""},
      {{"--version", "--help"}, Outcome::kVersion, "", ""},
      {{"--bogus", "--help"}, Outcome::kBad, "", "unknown option --bogus"},
      {{"--index", "--help"}, Outcome::kRun, "index=--help;", ""},
      {{"--help=1"}, Outcome::kBad, "", "unknown option --help=1"},
      // Without the rules, "--" and "-" are unknown options.
      {{"--", "a"}, Outcome::kBad, "", "unknown option --"},
      {{"-"}, Outcome::kBad, "", "unknown option -"},
  };
  for (const Case& c : cases) Check(OptionRules(), c);
}

TEST(OptionParser, TheRulesAProgramKeeps) {
  OptionRules ends;
  ends.double_dash_ends_options = true;
  for (const Case& c : {
           Case{{"--json", "--", "--json", "--help", "-", "--"},
                Outcome::kRun,
                "json;op=--json;op=--help;op=-;op=--;",
                ""},
           Case{{"-"}, Outcome::kBad, "", "unknown option -"},
       }) {
    Check(ends, c);
  }
  OptionRules dash;
  dash.lone_dash_is_operand = true;
  Check(dash, {{"-", "--json"}, Outcome::kRun, "op=-;json;", ""});

  OptionRules first = ends;
  first.help_anywhere = true;
  for (const Case& c : {
           // Help anywhere wins over an earlier fault, and over being an
           // option's value; no handler is called.
           Case{{"--bogus", "--help"}, Outcome::kHelp, "", ""},
           Case{{"--index", "-h"}, Outcome::kHelp, "", ""},
           Case{{"bad", "--version", "--help"}, Outcome::kVersion, "", ""},
           // But not after the "--" that ends the options.
           Case{{"a", "--", "--help"}, Outcome::kRun, "op=a;op=--help;", ""},
           Case{{"--bogus", "--", "--help"}, Outcome::kBad, "", "unknown option --bogus"},
       }) {
    Check(first, c);
  }
}

TEST(OptionParser, AProgramWithoutOperandsRefusesThem) {
  OptionParser parser;
  bool json = false;
  parser.Flag("--json", &json);
  std::string message;
  EXPECT_EQ(parser.Parse({"--json", "extra"}, &message), Outcome::kBad);
  EXPECT_TRUE(json);
  EXPECT_EQ(message, "unexpected argument extra");
  message.clear();
  EXPECT_EQ(parser.Parse({""}, &message), Outcome::kBad);
  EXPECT_EQ(message, "unexpected argument ");
}

}  // namespace
}  // namespace kelpie
