// DOS names: the small helpers every part of the program may use (the
// separators, ASCII case, the split into directory and final component),
// the two directory views' name matching, and the mapping of a DOS name to a
// host path (Resolve, which only the platforms themselves call). None of the
// string helpers can fail.
#pragma once

#include <functional>
#include <string>

namespace kelpie::names {

// Looks a variable up in the environment the platform was given.
using EnvLookup = std::function<bool(const std::string& name, std::string* value)>;

// Both \ and / separate directories.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// ASCII letters in upper case; every other byte as it is.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string UpperAscii(const std::string& text);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
// Text as a one-line message shows it: control characters (below 0x20, 0x7F,
// and the C1 controls 0x80 to 0x9F) as \xNN with two upper-case hex digits,
// every other byte as it is. A damaged CONFIG.SL2 or NODEDIFF, or an
// argument, can hold any byte; a message stays one line and prints nothing
// that moves the cursor or rings the bell. Every line on standard error is
// shown so (the platform's WriteErrorLine), and so are the paths and
// arguments that kelpieconf's and kelpieview's output quote; a node's own
// fields keep their bytes above 0x7F (text::HighBytes::kKept).
std::string PrintableName(const std::string& text);

// What a name is wanted for, which decides how its last component is taken.
enum class Want {
  kExisting,   // open, delete, rename from: the last component must exist (2)
  kCreate,     // create, rename to: a missing last component is the name as written
  kDirectory,  // a search's directory: every component must be a directory (3)
};

struct Resolved {
  std::string path;     // the host path
  std::string dir;      // the host directory holding the last component
  std::string leaf;     // the last component's host name; "" when path is a directory
  bool exists = false;  // an entry (perhaps a dangling link) is at path
};

// Maps a DOS name to a host path, looking each component up exactly and then
// without regard to ASCII case. relative_root is the host directory that
// relative names start from ("" for the process's current directory).
// Returns 0, 3 for a missing drive or directory, 2 for a missing file
// (kExisting only), or another DOS error for a directory that cannot be read.
int Resolve(const std::string& dos_name, const std::string& relative_root, const EnvLookup& env,
            Want want, Resolved* out);

// A DOS directory can hold the name: at most 8 characters, optionally a dot
// and one to three more, no second dot.
bool IsDosShaped(const std::string& name);

// The DOS way: base and extension compared separately, ASCII case ignored,
// '*' fills the rest of its part and '?' stands for one character.
bool MatchDos(const std::string& pattern, const std::string& name);

// The OS/2 way: '*' any run of characters (dots too), '?' one character,
// ASCII case ignored; a pattern ending in ".*" also matches the name without
// that ending.
bool MatchOs2(const std::string& pattern, const std::string& name);

// Splits a search pattern into the DOS name of its directory ("" for the
// current one, "C:" or "\" kept as written) and its last component.
void SplitPattern(const std::string& pattern, std::string* dir, std::string* leaf);

// The final component of a DOS name (after the last separator or drive).
std::string FinalComponent(const std::string& dos_name);

}  // namespace kelpie::names
