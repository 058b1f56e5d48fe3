/*
 * Turns argv into the force flag and the list of excluded zones. SplitCommandLine rebuilds the
 * words, and ParseCommandLine takes them one at a time, testing for the force letter before
 * handing the word to ParseZoneNumber. A word that is neither is dropped without a message.
 */
#include "driver/command_line.h"

namespace kelpie {

std::vector<std::string> SplitCommandLine(int argc, const char* const* argv) {
  std::string joined;
  // Starts at 1 to skip the program name. Because of the joining, one quoted argument "5 6"
  // becomes two words.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  std::vector<std::string> words;
  size_t i = 0;
  while (i < joined.size()) {
    while (i < joined.size() && static_cast<unsigned char>(joined[i]) <= ' ') ++i;
    size_t start = i;
    while (i < joined.size() && static_cast<unsigned char>(joined[i]) > ' ') ++i;
    // Trailing blanks leave an empty stretch here, which gives no word.
    if (i > start) words.push_back(joined.substr(start, std::min(i - start, kArgumentMax)));
  }
  return words;
}

bool ParseZoneNumber(const std::string& text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after each digit, so magnitude cannot wrap however many digits follow.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  int64_t result;
  if (hex) {
    // Up to 32 significant bits; the top bit makes it negative.
    result = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
    result = static_cast<int64_t>(magnitude);
  }
  if (negative) result = -result;
  // Catches "-$80000000": the cast gives -2147483648, and its negation does not fit.
  if (result < INT32_MIN || result > INT32_MAX) return false;
  *value = static_cast<int32_t>(result);
  return true;
}

void ParseCommandLine(CommandLine& command, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    std::string argument = word.substr(0, kArgumentMax);
    // Only one prefix character goes, so "-7" is zone 7 and "--7" is -7.
    if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) argument.erase(0, 1);
    // Hexadecimal zones start with "$", so "$FF" is not taken for the force argument.
    if (!argument.empty() && (argument[0] == 'f' || argument[0] == 'F')) {
      command.ForceRebuild = true;
      continue;
    }
    int32_t zone;
    if (ParseZoneNumber(argument, &zone) && command.ExcludedCount < kMaxExcludedZones) {
      // kelpie keeps the low 16 bits, kelpieos2 the whole value.
      command.ExcludedZones[command.ExcludedCount++] = static_cast<Build::ExcludedZone>(zone);
    }
  }
}

}  // namespace kelpie
