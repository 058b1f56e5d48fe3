// What the fuzz targets share: failing loudly, one scratch directory per
// process, and whole host files.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

// For a harness's own checking code: libFuzzer gains nothing from its
// coverage, and tracing its comparisons byte by byte would cost more time
// than the code under test takes. Never inlined, or the caller's tracing
// would reach it again.
#if defined(__clang__)
#define KELPIE_FUZZ_UNTRACED __attribute__((no_sanitize("coverage"), noinline))
#else
#define KELPIE_FUZZ_UNTRACED
#endif

namespace kelpie::fuzz {

// ASCII letters in upper case, every other byte as it is: the models' own
// copy of platform/names.h's UpperAscii, written apart from the code under
// test so that a fault there is not shared by the model that checks it.
KELPIE_FUZZ_UNTRACED inline std::string ModelUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The models' own CRC of a list: CRC-16/XMODEM a bit at a time, written
// apart from the product's table-driven one.
KELPIE_FUZZ_UNTRACED inline uint16_t ModelBitCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc = static_cast<uint16_t>(crc ^ (c << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

// The CRC a list's first line states, as the models read it: one to five
// digits after its last colon, blanks around them, at most 65535.
KELPIE_FUZZ_UNTRACED inline std::optional<uint16_t> ModelStatedCrc(const std::string& line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const size_t colon = line.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  size_t at = colon + 1;
  while (at < line.size() && blank(line[at])) ++at;
  const size_t digits_at = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  const size_t digits = at - digits_at;
  while (at < line.size() && blank(line[at])) ++at;
  if (digits == 0 || digits > 5 || at != line.size()) return std::nullopt;
  const unsigned long value = std::stoul(line.substr(digits_at, digits));
  if (value > 0xffff) return std::nullopt;
  return static_cast<uint16_t>(value);
}

inline void RemoveTree(const std::string& path, bool keep_top) {
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child, false);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(folder);
  }
  if (!keep_top) rmdir(path.c_str());
}

namespace detail {
inline std::string& ScratchPath() {
  static std::string path;
  return path;
}
inline void RemoveScratch() {
  if (!ScratchPath().empty()) RemoveTree(ScratchPath(), false);
}
}  // namespace detail

// The target's name, for the messages of Fail.
extern const char* const kTargetName;

// Ends the process at once, so libFuzzer keeps the input as a crash. The
// scratch directory goes first: the input alone reproduces what was in it.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s: invariant broken: %s\n", kTargetName, what);
  detail::RemoveScratch();
  std::abort();
}

inline void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The one scratch directory of this process, made at the first call and
// removed at exit. It is made in KELPIE_FUZZ_TMP when that is set, else in
// /dev/shm when that is a writable directory (a run creates and deletes
// files for every input, which memory does much faster than a disk), else
// in TMPDIR or /tmp.
inline const std::string& Scratch() {
  std::string& path = detail::ScratchPath();
  if (!path.empty()) return path;
  std::string parent;
  const char* chosen = std::getenv("KELPIE_FUZZ_TMP");
  if (chosen != nullptr && *chosen != '\0') {
    parent = chosen;
  } else if (access("/dev/shm", W_OK | X_OK) == 0) {
    parent = "/dev/shm";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = parent + "/kelpie-" + kTargetName + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("mkdtemp");
    Fail("no scratch directory");
  }
  path = buffer.data();
  std::atexit(detail::RemoveScratch);
  return path;
}

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0, "the harness can write its files");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    Require(wrote > 0, "the harness can write its files");
    done += static_cast<size_t>(wrote);
  }
  close(fd);
}

// False when the file cannot be opened.
inline bool ReadHostFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes->append(chunk, static_cast<size_t>(got));
  close(fd);
  return true;
}

// Every entry below dir, by relative name: a file's contents, or "" for a
// directory, whose name ends in '/'.
inline void Snapshot(const std::string& dir, std::map<std::string, std::string>* entries,
                     const std::string& prefix = "") {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*entries)[prefix + name + "/"] = "";
      Snapshot(path, entries, prefix + name + "/");
    } else {
      ReadHostFile(path, &(*entries)[prefix + name]);
    }
  }
  closedir(folder);
}

// Makes dir hold exactly the entries given (as Snapshot gives them),
// touching only what differs.
inline void LayOut(const std::string& dir, const std::map<std::string, std::string>& wanted) {
  std::map<std::string, std::string> present;
  Snapshot(dir, &present);
  for (const auto& [name, bytes] : present) {
    auto it = wanted.find(name);
    const bool is_dir = name.back() == '/';
    if (it == wanted.end()) {
      if (is_dir) {
        RemoveTree(dir + "/" + name, false);
      } else {
        unlink((dir + "/" + name).c_str());
      }
    }
  }
  for (const auto& [name, bytes] : wanted) {
    if (name.back() == '/') {
      mkdir((dir + "/" + name).c_str(), 0755);
      continue;
    }
    auto it = present.find(name);
    if (it == present.end() || it->second != bytes) WriteHostFile(dir + "/" + name, bytes);
  }
}

}  // namespace kelpie::fuzz
