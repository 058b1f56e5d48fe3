// Archives made in the tests with libarchive's writer, and ARC archives
// made with the arc program.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_util.h"

namespace kelpie::test {

struct Member {
  std::string name;
  std::string bytes;
  std::string link_to = "";  // not empty: a symbolic link to this
};

// A ZIP archive of the members, in order.
inline std::string Zip(const std::vector<Member>& members) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  auto write = [](struct archive*, void* data, const void* bytes, size_t size) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
  };
  if (archive_write_open(a, &out, nullptr, write, nullptr) != ARCHIVE_OK) {
    ADD_FAILURE() << archive_error_string(a);
  }
  for (const Member& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 851645400, 0);
    if (member.link_to.empty()) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
    } else {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.link_to.c_str());
      archive_entry_set_size(entry, 0);
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    size_t at = 0;
    while (at < member.bytes.size()) {
      size_t chunk = std::min<size_t>(member.bytes.size() - at, 1 << 20);
      EXPECT_EQ(archive_write_data(a, member.bytes.data() + at, chunk),
                static_cast<la_ssize_t>(chunk));
      at += chunk;
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline bool HaveArc() { return std::system("command -v arc >/dev/null 2>&1") == 0; }

// An ARC archive of one file, made by the arc program; "" when it fails.
inline std::string Arc(const std::string& member, const std::string& bytes) {
  TempDir work;
  WriteFile(work / member, bytes);
  std::string command = "cd '" + work.path() + "' && arc a PACKED.ARC '" + member + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return ReadFile(work / "PACKED.ARC");
}

}  // namespace kelpie::test
