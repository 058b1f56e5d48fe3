// Archives made in the tests with libarchive's writer, and ARC archives
// made with the arc program (and the offsets of an ARC header's fields).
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

// An archive of the members, in order, in the format set_format sets
// (archive_write_set_format_zip, ..._ustar, ..._cpio), compressed by
// add_filter when one is given (archive_write_add_filter_gzip).
inline std::string Packed(int (*set_format)(struct archive*), const std::vector<Member>& members,
                          int (*add_filter)(struct archive*) = nullptr) {
  std::string out;
  struct archive* a = archive_write_new();
  set_format(a);
  if (add_filter != nullptr) add_filter(a);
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

// A ZIP archive of the members, in order.
inline std::string Zip(const std::vector<Member>& members) {
  return Packed(archive_write_set_format_zip, members);
}

// A tar archive (ustar) of the members, in order.
inline std::string Tar(const std::vector<Member>& members) {
  return Packed(archive_write_set_format_ustar, members);
}

// An ARC member's header: 0x1A, the method, a name of 13 bytes, the packed
// size, date, time, CRC and the unpacked size, little-endian.
constexpr size_t kArcNameAt = 2;
constexpr size_t kArcUnpackedSizeAt = 25;

// The unpacked size the header at byte at states, replaced.
inline void SetArcUnpackedSize(std::string* arc, size_t at, uint32_t size) {
  for (int i = 0; i < 4; ++i) {
    (*arc)[at + kArcUnpackedSizeAt + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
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

// An ARC archive of one member written header by header, as a program
// that made it might have: method 2 stores the bytes, a higher method
// declares unpacked_size (for a member whose header lies, or a bomb). The
// name is cut to the header's 13 bytes.
inline std::string ArcByHand(const std::string& name, const std::string& bytes, int method = 2,
                             uint32_t unpacked_size = 0) {
  auto le = [](std::string* out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out->push_back(static_cast<char>(value >> (8 * i) & 0xff));
  };
  uint16_t crc = 0;  // CRC-16, reflected polynomial 0xA001, of the unpacked bytes
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  std::string out = "\x1a";
  out.push_back(static_cast<char>(method));
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  out += field;
  le(&out, static_cast<uint32_t>(bytes.size()), 4);
  le(&out, (1996 - 1980) << 9 | 12 << 5 | 27, 2);  // 27 December 1996
  le(&out, 12 << 11, 2);                           // 12:00
  le(&out, crc, 2);
  le(&out, method == 2 ? static_cast<uint32_t>(bytes.size()) : unpacked_size, 4);
  out += bytes;
  return out + std::string("\x1a\0", 2);
}

}  // namespace kelpie::test
