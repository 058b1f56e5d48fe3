/*
 * Turns DOS names into host paths, and matches names against DOS and OS/2 wildcard patterns.
 * Resolve takes a starting directory from StartOf and components from PartsOf, then walks them
 * left to right, asking LookUp for the host's spelling of each in the directory reached so far.
 * The pattern matchers and splitters work on strings alone and do not touch the disk. No state is
 * kept between calls, so each Resolve sees the directories as they are at that moment.
 */
#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace kelpie::names {

std::string PrintableName(const std::string& text) {
  return text::Escaped(text, text::HighBytes::kC1Escaped);
}

namespace {

// "/" is the one directory that already ends in a slash; StartOf strips trailing slashes from the
// others.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Finds name in the host directory dir: the exact name when an entry has
// it (a dangling link counts), else the first case-insensitive match in
// byte order. Returns 0 with *found empty when there is none.
int LookUp(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  struct stat st;
  if (lstat(Join(dir, name).c_str(), &st) == 0) {
    *found = name;
    return kOk;
  }
  int error = errno;
  if (error == ENOTDIR) return kErrPathNotFound;
  if (error != ENOENT) return DosErrorFromErrno(error);

  // Only ENOENT comes this far: either no entry has this exact spelling or dir itself is missing,
  // and opendir tells the two apart.
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) {
    error = errno;
    return error == ENOENT || error == ENOTDIR ? kErrPathNotFound : DosErrorFromErrno(error);
  }
  while (dirent* entry = readdir(folder)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    // readdir promises no order, so the smallest match is kept to make the answer stable: of
    // "nODE.1" and "Node.1", "Node.1" wins.
    if (EqualsIgnoringCase(candidate, name) && (found->empty() || candidate < *found)) {
      *found = candidate;
    }
  }
  closedir(folder);
  return kOk;
}

// '*' accepts at once, so the pattern after it is not looked at: "A*Z" matches "ABC". '?' needs a
// character to stand for: "A?" does not match "A".
bool MatchPart(const std::string& pattern, const std::string& name) {
  size_t n = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (n >= name.size()) return false;
    if (p != '?' && UpperAscii(p) != UpperAscii(name[n])) return false;
    ++n;
  }
  return n == name.size();
}

// The first dot splits: "A.B.C" gives "A" and "B.C". "NAME" and "NAME." split alike.
void SplitAtDot(const std::string& text, std::string* base, std::string* extension) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) {
    *base = text;
    extension->clear();
  } else {
    *base = text.substr(0, dot);
    *extension = text.substr(dot + 1);
  }
}

// On a mismatch the latest '*' takes one more character and matching resumes after it; earlier
// stars need no retry. "*AB" on "AAB" fails at the second A, moves resume to 1 and then matches.
// pattern_size lets MatchOs2 try a shortened pattern.
bool Glob(const std::string& pattern, size_t pattern_size, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t resume = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, because a host name may itself contain '*' and would
    // use the wildcard up as a plain character.
    if (p < pattern_size && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern_size &&
               (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern_size && pattern[p] == '*') ++p;
  return p == pattern_size;
}

}  // namespace

std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

namespace {

// The host directory a name starts from, in *current: its drive's, the
// host's root, or relative_root for a relative name, which alone may climb
// above it (*may_climb); *start is where the name's path begins.
int StartOf(const std::string& dos_name, const std::string& relative_root, const EnvLookup& env,
            std::string* current, bool* may_climb, size_t* start) {
  // A relative name may climb above the directory it starts from; the root
  // of a drive or of the host has nothing above it.
  *may_climb = false;
  *start = 0;
  // The path after the colon starts at the drive's directory with or without a separator: "C:NL"
  // and "C:\NL" lead to the same place.
  if (dos_name.size() >= 2 && IsDriveLetter(dos_name[0]) && dos_name[1] == ':') {
    std::string variable = "KELPIE_DRIVE_";
    variable += UpperAscii(dos_name[0]);
    if (!env(variable, current) || current->empty()) return kErrPathNotFound;
    *start = 2;
  } else if (!dos_name.empty() && IsSeparator(dos_name[0])) {
    current->assign(1, '/');  // (not = "/": GCC 12 warns falsely on that)
  } else {
    *current = relative_root.empty() ? "." : relative_root;
    *may_climb = true;
  }
  while (current->size() > 1 && current->back() == '/') current->pop_back();
  return kOk;
}

// The parts of the name's path from start, between its separators, but
// for empty ones and ".".
std::vector<std::string> PartsOf(const std::string& dos_name, size_t start) {
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end so that the last part is stored too. ".." is kept for Resolve to
  // handle.
  for (size_t i = start; i <= dos_name.size(); ++i) {
    if (i == dos_name.size() || IsSeparator(dos_name[i])) {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += dos_name[i];
    }
  }
  return parts;
}

}  // namespace

// Use *out only after a return of 0: a missing file under kExisting has already set exists.
int Resolve(const std::string& dos_name, const std::string& relative_root, const EnvLookup& env,
            Want want, Resolved* out) {
  std::string current;
  bool may_climb = false;
  size_t start = 0;
  int start_error = StartOf(dos_name, relative_root, env, &current, &may_climb, &start);
  if (start_error != kOk) return start_error;
  const std::vector<std::string> parts = PartsOf(dos_name, start);

  std::vector<size_t> marks;  // current's length before each step down
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& name = parts[k];
    if (name == "..") {
      // Going up cuts the text back, so after a symbolic link it returns to the directory holding
      // the link. From "/nl", SUB marks 3 and gives "/nl/SUB"; ".." cuts back to "/nl".
      if (!marks.empty()) {
        current.resize(marks.back());
        marks.pop_back();
      } else if (may_climb) {
        // No mark is pushed, so a further ".." climbs again. Without may_climb it is dropped:
        // "C:\..\NL" is "C:\NL".
        current = Join(current, "..");
      }
      continue;
    }
    std::string found;
    if (k + 1 == parts.size() && want != Want::kDirectory) {
      // The file itself. "NODE123." names NODE123, as on DOS and OS/2.
      std::string leaf = name;
      if (leaf.back() == '.') leaf.pop_back();
      // "..." has just lost a dot and would otherwise pass as the parent directory.
      if (leaf.empty() || leaf == "." || leaf == "..") return kErrPathNotFound;
      int error = LookUp(current, leaf, &found);
      if (error != kOk) return error;
      out->exists = !found.empty();
      if (found.empty()) {
        if (want == Want::kExisting) return kErrFileNotFound;
        found = leaf;
      }
      out->dir = current;
      out->leaf = found;
      out->path = Join(current, found);
      return kOk;
    }
    int error = LookUp(current, name, &found);
    if (error != kOk) return error;
    if (found.empty()) return kErrPathNotFound;
    std::string next = Join(current, found);
    struct stat st;
    // stat follows links, so a link to a directory can be walked through, while a dangling link or
    // a plain file gives 3.
    if (stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
    marks.push_back(current.size());
    current = next;
  }
  // The name is a directory itself ("", "\", "C:", "SUB\..").
  out->dir = current;
  out->leaf.clear();
  out->path = current;
  out->exists = true;
  return kOk;
}

bool IsDosShaped(const std::string& name) {
  if (name.empty()) return false;
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name.size() <= 8;
  // "NODELIST.123" has its dot at 8 and 12 - 8 - 1 = 3 characters after it, so it fits; "NAME."
  // has 0 and does not.
  size_t extension = name.size() - dot - 1;
  return dot <= 8 && extension >= 1 && extension <= 3 &&
         name.find('.', dot + 1) == std::string::npos;
}

// "*.*" matches "README", whose extension is empty, but "*" does not match "A.TXT", since its own
// extension part is empty.
bool MatchDos(const std::string& pattern, const std::string& name) {
  std::string pattern_base, pattern_extension, name_base, name_extension;
  SplitAtDot(pattern, &pattern_base, &pattern_extension);
  SplitAtDot(name, &name_base, &name_extension);
  return MatchPart(pattern_base, name_base) && MatchPart(pattern_extension, name_extension);
}

// "NAME.*" finds no dot in "NAME", so the second try uses the first 6 - 2 = 4 characters and
// matches.
bool MatchOs2(const std::string& pattern, const std::string& name) {
  if (Glob(pattern, pattern.size(), name)) return true;
  size_t size = pattern.size();
  return size >= 2 && pattern[size - 2] == '.' && pattern[size - 1] == '*' &&
         Glob(pattern, size - 2, name);
}

// cut is where the leaf begins, and dir keeps its separator, so dir + leaf is the pattern again:
// "C:\NL\*.SL2" is cut at 6, "C:*.SL2" at 2.
void SplitPattern(const std::string& pattern, std::string* dir, std::string* leaf) {
  size_t cut = 0;
  if (pattern.size() >= 2 && IsDriveLetter(pattern[0]) && pattern[1] == ':') cut = 2;
  for (size_t i = pattern.size(); i > cut; --i) {
    if (IsSeparator(pattern[i - 1])) {
      cut = i;
      break;
    }
  }
  *dir = pattern.substr(0, cut);
  *leaf = pattern.substr(cut);
}

// Empty when the name ends in a separator or is a bare drive.
std::string FinalComponent(const std::string& dos_name) {
  std::string dir, leaf;
  SplitPattern(dos_name, &dir, &leaf);
  return leaf;
}

}  // namespace kelpie::names
