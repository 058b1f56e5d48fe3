// Checking a table entry's path and finding its directory on the host.
#include "conf/paths.h"

#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace kelpie::conf {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters a DOS directory entry holds besides letters and digits; the
// long names of OS/2 add a few more and the blank.
bool NameCharacter(char c, bool long_names) {
  if (IsLetter(c) || (c >= '0' && c <= '9')) return true;
  static const std::string kDos = "!#$%&'()-@^_`{}~";
  static const std::string kLong = " +,;=[]";
  if (kDos.find(c) != std::string::npos) return true;
  return long_names && kLong.find(c) != std::string::npos;
}

// A name as a message quotes it (names::PrintableName). Appended piece by
// piece: GCC 12 at -O3 takes a quote put in front of a temporary string for
// an overlapping copy (-Wrestrict).
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  quoted += names::PrintableName(text);
  quoted += '\'';
  return quoted;
}

// One byte a DOS name cannot hold: outside printable ASCII, its value.
std::string QuotedByte(char c) {
  std::string quoted = "'";
  quoted += text::Escaped(std::string(1, c), text::HighBytes::kEscaped);
  quoted += '\'';
  return quoted;
}

// The device a name stands for on DOS (and OS/2), whatever directory it is
// in and whatever extension follows it, or "" for a name that is no device.
std::string DeviceName(const std::string& part) {
  const std::string base = names::UpperAscii(part.substr(0, part.find('.')));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"}) {
    if (base == device) return base;
  }
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
      base[3] >= '1' && base[3] <= '9') {
    return base;
  }
  return "";
}

// "" when one directory or file name component is fine.
std::string CheckComponent(const std::string& part, bool last, bool long_names) {
  if (part.empty()) return "has an empty component (two separators in a row, or one at the end)";
  if (part == "." || part == "..")
    return "has a '" + part + "' component; give the directory itself";
  const std::string device = DeviceName(part);
  if (!device.empty()) {
    return "has a component " + Quoted(part) + " that names the device " + device +
           " on the BBS package's DOS, not a " + (last ? "file" : "directory");
  }
  for (char c : part) {
    if (c == '.' && !last && long_names) continue;
    if (c == '.') {
      return last ? "has an extension (" + Quoted(part) +
                        "); give the nodelist's name without it, the compile adds the newest one"
                  : "has a directory name with a dot (" + Quoted(part) +
                        "), which --long-names allows";
    }
    if (!NameCharacter(c, long_names)) {
      return "holds a character a DOS name cannot (" + QuotedByte(c) + " in " + Quoted(part) + ")";
    }
  }
  if (long_names) {
    if (part.front() == ' ' || part.back() == ' ' || part.back() == '.') {
      return "has a name beginning or ending in a blank or a dot (" + Quoted(part) + ")";
    }
    return "";
  }
  if (!names::IsDosShaped(part))
    return "has a name longer than 8.3 (" + Quoted(part) + "); --long-names allows it";
  if (last && part.size() > 8)
    return "has a file name longer than 8 characters (" + Quoted(part) + ")";
  return "";
}

}  // namespace

std::string CheckEntryPath(const std::string& path, bool long_names, std::string* stored) {
  if (path.empty()) return "is empty";
  if (path.size() > 40) {
    return "is " + std::to_string(path.size()) + " characters long; a table entry holds at most 40";
  }
  if (path.size() <= 4) {
    return "is " + std::to_string(path.size()) +
           " characters long; the compile clears an entry of 4 characters or fewer";
  }
  std::string rest = path;
  std::string drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsLetter(rest[0]))
      return "has a drive that is not a letter (" + Quoted(rest.substr(0, 2)) + ")";
    drive = names::UpperAscii(rest.substr(0, 2));
    rest.erase(0, 2);
  }
  std::string absolute;
  if (!rest.empty() && names::IsSeparator(rest[0])) {
    absolute = "\\";
    rest.erase(0, 1);
  }
  std::vector<std::string> parts(1);
  for (char c : rest) {
    if (names::IsSeparator(c)) {
      parts.emplace_back();
    } else if (c == ':') {
      return "has a colon after its drive";
    } else {
      parts.back() += c;
    }
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string why = CheckComponent(parts[i], i + 1 == parts.size(), long_names);
    if (!why.empty()) return why;
    if (i > 0) joined += '\\';
    joined += parts[i];
  }
  *stored = drive + absolute + joined;
  return "";
}

EntryPlace PlaceOf(const std::string& entry_path, const names::EnvLookup& env) {
  EntryPlace place;
  std::string dir;
  std::string leaf;
  names::SplitPattern(entry_path, &dir, &leaf);
  place.dos_dir = dir;
  names::Resolved resolved;
  const int error =
      names::Resolve(dir.empty() ? "." : dir, "", env, names::Want::kDirectory, &resolved);
  if (error == kOk) {
    place.found = true;
    std::error_code ignored;
    std::filesystem::path host = std::filesystem::absolute(resolved.path, ignored);
    place.host_dir = host.lexically_normal().string();
    if (place.host_dir.size() > 1 && place.host_dir.back() == '/') place.host_dir.pop_back();
    return place;
  }
  if (dir.size() >= 2 && dir[1] == ':') {
    const std::string variable = "KELPIE_DRIVE_" + std::string(1, names::UpperAscii(dir[0]));
    std::string value;
    if (!env(variable, &value) || value.empty()) {
      place.why_not =
          "drive " + names::UpperAscii(dir.substr(0, 2)) + " has no " + variable + " setting";
      return place;
    }
  }
  place.why_not = "directory " + dir + " not found (" + DescribeError(error) + ")";
  return place;
}

}  // namespace kelpie::conf
