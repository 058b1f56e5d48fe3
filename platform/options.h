// The command line of the host programs (kelpieview, kelpiediff, kelpieconf,
// kelpieweb): options with and without a value, repeated options, operands,
// and --help, -h and --version. kelpie and kelpieos2 keep the BBS package's
// own command line (driver/command_line.h).
//
// A program says what it takes, each option with what to do when it comes:
//
//   OptionParser parser;
//   parser.Flag("--json", &command->json);
//   parser.Value("--index", [&](const std::string& path, std::string* message) {...});
//   parser.Operand([&](const std::string& word, std::string* message) {...});
//   switch (parser.Parse(args, &message)) { ... }
//
// The words are read in order, and each handler is called as its word
// comes, so that the first fault found is the one reported. A handler
// returns false with a message to stop there.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelpie {

// Every host program ends a bad command line with this exit code: DOS's
// "invalid parameter", which a malformed setting gives too.
constexpr int kExitBadCommandLine = 87;

// What a program's command line has kept of its own: each program's rules
// as they stood before they shared this parser.
struct OptionRules {
  // "--" ends the options: every word after it is an operand.
  bool double_dash_ends_options = false;
  // "-" alone is an operand (else it is an unknown option).
  bool lone_dash_is_operand = false;
  // --help, -h or --version anywhere (before a "--" that ends the options)
  // wins over any fault, and is not taken as an option's value.
  bool help_anywhere = false;
};

class OptionParser {
 public:
  enum class Outcome { kRun, kHelp, kVersion, kBad };
  // A handler's answer: false with a message for a word it cannot take.
  using OnFlag = std::function<bool(std::string* message)>;
  using OnValue = std::function<bool(const std::string& value, std::string* message)>;
  // An optional value: nullptr when none was given.
  using OnMaybeValue = std::function<bool(const std::string* value, std::string* message)>;

  explicit OptionParser(OptionRules rules = {}) : rules_(rules) {}

  // An option without a value: "--json". "--json=x" is an unknown option.
  void Flag(const std::string& name, OnFlag on_flag);
  void Flag(const std::string& name, bool* seen);
  // An option with a value, "--index PATH" or "--index=PATH" (the value may
  // be empty then: the handler decides). The next word is the value
  // whatever it holds; with no next word the message is `missing` ("NAME
  // needs a value" when empty). Given more than once, the handler is called
  // for each.
  void Value(const std::string& name, OnValue on_value, const std::string& missing = "");
  // An option whose value may be left out: "--userlist", "--userlist FILE",
  // "--userlist=FILE". The next word is its value when it is not empty and
  // does not begin with '-'.
  void MaybeValue(const std::string& name, OnMaybeValue on_value);
  // The operands, each in turn. Without a handler an operand is refused as
  // "unexpected argument WORD".
  void Operand(OnValue on_operand);

  // kHelp or kVersion as soon as --help, -h or --version comes (earlier
  // words have been taken); kBad with the message of the first fault: an
  // unknown option is "unknown option WORD".
  Outcome Parse(const std::vector<std::string>& args, std::string* message) const;

 private:
  enum class Takes { kNothing, kValue, kMaybeValue };
  struct Option {
    std::string name;
    Takes takes;
    OnFlag on_flag;
    OnValue on_value;
    OnMaybeValue on_maybe_value;
    std::string missing;
  };
  bool IsOperand(const std::string& word) const;
  const Option* Find(const std::string& word, std::string* inline_value, bool* has_inline) const;

  OptionRules rules_;
  std::vector<Option> options_;
  OnValue on_operand_;
};

}  // namespace kelpie
