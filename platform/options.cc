// The host programs' command line.
#include "platform/options.h"

namespace kelpie {

void OptionParser::Flag(const std::string& name, OnFlag on_flag) {
  options_.push_back({name, Takes::kNothing, std::move(on_flag), nullptr, nullptr, ""});
}

// The parser keeps the pointer, so the bool must outlive each Parse call. It is only ever set to
// true here, so the caller gives it its starting value.
void OptionParser::Flag(const std::string& name, bool* seen) {
  Flag(name, [seen](std::string*) {
    *seen = true;
    return true;
  });
}

void OptionParser::Value(const std::string& name, OnValue on_value, const std::string& missing) {
  options_.push_back({name, Takes::kValue, nullptr, std::move(on_value), nullptr,
                      missing.empty() ? name + " needs a value" : missing});
}

void OptionParser::MaybeValue(const std::string& name, OnMaybeValue on_value) {
  options_.push_back({name, Takes::kMaybeValue, nullptr, nullptr, std::move(on_value), ""});
}

void OptionParser::Operand(OnValue on_operand) { on_operand_ = std::move(on_operand); }

bool OptionParser::IsOperand(const std::string& word) const {
  if (word.empty() || word[0] != '-') return true;
  return word == "-" && rules_.lone_dash_is_operand;
}

// An exact match leaves has_inline false and inline_value untouched. The value starts after the
// first '=' behind the name: "--index=a=b" gives "a=b", and "--index=" gives an empty value with
// has_inline true. Requiring '=' right after the name keeps "--indexes=x" from matching "--index".
// If a name is registered twice, the first one wins.
const OptionParser::Option* OptionParser::Find(const std::string& word, std::string* inline_value,
                                               bool* has_inline) const {
  *has_inline = false;
  for (const Option& option : options_) {
    if (word == option.name) return &option;
    // "--index=PATH": only an option that takes a value takes it so.
    if (option.takes != Takes::kNothing && word.size() > option.name.size() &&
        word.compare(0, option.name.size(), option.name) == 0 && word[option.name.size()] == '=') {
      *inline_value = word.substr(option.name.size() + 1);
      *has_inline = true;
      return &option;
    }
  }
  return nullptr;
}

OptionParser::Outcome OptionParser::Parse(const std::vector<std::string>& args,
                                          std::string* message) const {
  auto info = [](const std::string& word) {
    if (word == "--help" || word == "-h") return Outcome::kHelp;
    if (word == "--version") return Outcome::kVersion;
    return Outcome::kRun;
  };
  // This scan runs before any handler, so a help or version request found here leaves the
  // program's settings untouched. Without it, "--index --help" would hand "--help" to --index as
  // its value.
  if (rules_.help_anywhere) {
    for (const std::string& word : args) {
      if (word == "--" && rules_.double_dash_ends_options) break;
      if (info(word) != Outcome::kRun) return info(word);
    }
  }
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (options_done || IsOperand(word)) {
      if (!on_operand_) {
        *message = "unexpected argument " + word;
        return Outcome::kBad;
      }
      if (!on_operand_(word, message)) return Outcome::kBad;
      continue;
    }
    if (word == "--" && rules_.double_dash_ends_options) {
      options_done = true;
      continue;
    }
    // Tested before the lookup, so a registered option named like one of these three is never
    // reached.
    if (info(word) != Outcome::kRun) return info(word);
    std::string value;
    bool has_inline = false;
    const Option* option = Find(word, &value, &has_inline);
    if (option == nullptr) {
      *message = "unknown option " + word;
      return Outcome::kBad;
    }
    bool ok = true;
    switch (option->takes) {
      case Takes::kNothing:
        ok = option->on_flag(message);
        break;
      case Takes::kValue:
        if (!has_inline) {
          if (i + 1 >= args.size()) {
            *message = option->missing;
            return Outcome::kBad;
          }
          // Advancing i consumes the value, so the loop does not read it again as an option or
          // operand.
          value = args[++i];
        }
        ok = option->on_value(value, message);
        break;
      case Takes::kMaybeValue:
        // A following "-" is not taken as the value even where a lone dash is an operand; the next
        // round handles it.
        if (!has_inline && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
          value = args[++i];
          has_inline = true;
        }
        // From here has_inline means that a value came in either form. "--userlist=" passes a
        // pointer to an empty string, not nullptr. The pointer is to a local, so a handler must
        // copy what it keeps.
        ok = option->on_maybe_value(has_inline ? &value : nullptr, message);
        break;
    }
    if (!ok) return Outcome::kBad;
  }
  return Outcome::kRun;
}

}  // namespace kelpie
