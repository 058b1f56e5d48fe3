// Fuzzes the names of the members of a packed list or diff: which member
// kelpiediff and kelpiehistory take out of an archive (PackedFile::Check,
// then OpenMember and Read), and which one kelpiediff hands the ARC
// unpacker (ScanArc, ChooseArcMember). The archive is written as
// NODEDIFF.A03 in the scratch directory and read through the host layer.
//
// Input: byte 0 holds flags, the bytes after it describe the archive.
//   bits 0-1  0 a tar archive, 1 a ZIP archive, 2 an ARC archive made
//             here from its headers; 3 the bytes are the archive itself;
//   bit 2     the base the member is named after is "nodediff" (else
//             "NODEDIFF"): names match without regard to case.
// For kinds 0 to 2 the bytes are entries, one a line: a letter for the
// kind ('d' a directory, 'l' a symbolic link, 'h' a hard link, 'b' for ARC
// a member stating more than the cap unpacked, anything else a file), its
// name, and after a tab its contents (a link's target).
//
// What is checked:
// - a member taken is named BASE.nnn or BASE.Xnn, and so names no path
//   outside the directory it is unpacked in: no '/', '\', ':' or NUL, not
//   "." or "..", not empty;
// - the member taken is the one the rule takes from the members as the
//   archive holds them (read here once more): an archive is refused when
//   any member has no name, a directory part, or is a link, when a
//   member of the name is not a plain file or is over the cap, and when
//   two or none have the name; otherwise its one member of the name is
//   taken, and reads back as exactly the bytes written;
// - for ARC, the members are those of the headers written, each name cut
//   at its first NUL or after 13 bytes, and the archive's size is that of
//   its bytes; the one chosen follows the same rule.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/packed.h"
#include "fuzz/fuzz_util.h"
#include "platform/platform.h"
#include "platform/profiles.h"

namespace {

using kelpie::fuzz::Require;
using kelpie::nodediff::ArcMember;
using kelpie::nodediff::PackedFile;

constexpr const char kFile[] = "NODEDIFF.A03";

struct Entry {
  char kind = 'f';
  std::string name;
  std::string contents;
};

KELPIE_FUZZ_UNTRACED std::vector<Entry> EntriesOf(const std::string& text) {
  std::vector<Entry> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    const std::string line = text.substr(at, lf - at);
    at = lf + 1;
    if (line.empty()) continue;
    Entry e;
    e.kind = line[0];
    const size_t tab = line.find('\t');
    e.name = line.substr(1, tab == std::string::npos ? std::string::npos : tab - 1);
    if (tab != std::string::npos) e.contents = line.substr(tab + 1);
    entries.push_back(e);
  }
  return entries;
}

KELPIE_FUZZ_UNTRACED std::string Written(const std::vector<Entry>& entries, bool zip) {
  // Room for each member's headers (a pax header and a tar one, or a ZIP
  // one and its directory entry) and its bytes.
  size_t room = 64 * 1024;
  for (const Entry& e : entries) room += 4096 + 2 * e.name.size() + e.contents.size();
  std::vector<char> buffer(room);
  size_t used = 0;
  struct archive* a = archive_write_new();
  zip ? archive_write_set_format_zip(a) : archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_none(a);
  Require(archive_write_open_memory(a, buffer.data(), buffer.size(), &used) == ARCHIVE_OK,
          "the harness can write an archive");
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0644);
    if (e.kind == 'd') {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (e.kind == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.contents.c_str());
    } else if (e.kind == 'h') {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.contents.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
    }
    if (archive_write_header(a, entry) >= ARCHIVE_WARN && e.kind != 'd' && e.kind != 'l' &&
        e.kind != 'h') {
      archive_write_data(a, e.contents.data(), e.contents.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// ARC headers of method 2: 0x1A, the method, 13 bytes of name, the packed
// size, date, time, CRC, the unpacked size; then the bytes; 0x1A 0 at the
// end.
KELPIE_FUZZ_UNTRACED std::string ArcWritten(const std::vector<Entry>& entries,
                                            std::vector<ArcMember>* expected) {
  std::string bytes;
  auto le32 = [&](uint64_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  for (const Entry& e : entries) {
    bytes += '\x1a';
    bytes += '\x02';
    std::string name = e.name.substr(0, 13);
    name.resize(13, '\0');
    bytes += name;
    le32(e.contents.size());
    le32(0);                        // date and time
    bytes += std::string(2, '\0');  // CRC
    const uint64_t size = e.kind == 'b' ? kelpie::nodediff::kMemberCap + 1 : e.contents.size();
    le32(size);
    bytes += e.contents;
    expected->push_back({name.substr(0, name.find('\0')), size});
  }
  bytes += std::string("\x1a\0", 2);
  return bytes;
}

KELPIE_FUZZ_UNTRACED bool Numbered(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return false;
  for (size_t i = 0; i < base.size(); ++i) {
    const char a = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    const char b = base[i] >= 'a' && base[i] <= 'z' ? static_cast<char>(base[i] - 32) : base[i];
    if (a != b) return false;
  }
  const char x = name[base.size() + 1];
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool letter = (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z');
  return (digit(x) || letter) && digit(name[base.size() + 2]) && digit(name[base.size() + 3]);
}

KELPIE_FUZZ_UNTRACED void CheckName(const std::string& name, const std::string& base) {
  Require(!name.empty() && name != "." && name != ".." &&
              name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos,
          "a member taken names no path outside its directory");
  Require(Numbered(name, base), "a member taken is named BASE.nnn or BASE.Xnn");
}

// What the rule takes of the archive's members as libarchive gives them:
// the member's name, or "" for an archive refused.
KELPIE_FUZZ_UNTRACED std::string RuleTakes(const std::string& archive, const std::string& base) {
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  std::string taken;
  bool refused = archive_read_open_memory(a, archive.data(), archive.size()) != ARCHIVE_OK;
  while (!refused) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      refused = true;
      break;
    }
    const char* path = archive_entry_pathname(entry);
    const std::string name = path != nullptr ? path : "";
    const bool link = archive_entry_symlink(entry) != nullptr ||
                      archive_entry_hardlink(entry) != nullptr ||
                      archive_entry_filetype(entry) == AE_IFLNK;
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || link) {
      refused = true;
      break;
    }
    if (!Numbered(name, base)) continue;
    const bool too_big =
        archive_entry_size_is_set(entry) &&
        static_cast<uint64_t>(archive_entry_size(entry)) > kelpie::nodediff::kMemberCap;
    if (archive_entry_filetype(entry) != AE_IFREG || too_big || !taken.empty()) {
      refused = true;
      break;
    }
    taken = name;
  }
  archive_read_free(a);
  return refused ? "" : taken;
}

kelpie::Platform& Host() {
  static std::unique_ptr<kelpie::Platform> host;
  if (!host) {
    kelpie::HostOptions options;
    options.profile = kelpie::KelpieDiffProfile();
    options.base_dir = kelpie::fuzz::Scratch();
    Require(kelpie::MakeHostPlatform(options, &host) == 0, "the host platform starts");
  }
  return *host;
}

// The member taken through PackedFile, with its bytes (*read false when
// they were refused on the way: too large); "" when refused.
KELPIE_FUZZ_UNTRACED std::string Taken(const std::string& base, std::string* contents, bool* read) {
  kelpie::Platform& os = Host();
  kelpie::FileHandle file = kelpie::kNoFile;
  Require(os.OpenReadOnly(kFile, &file) == kelpie::kOk, "the archive can be opened");
  std::string member;
  {
    PackedFile packed(os, file, base);
    int error = packed.Check();
    Require(error == kelpie::kOk || error == PackedFile::kRefused,
            "an archive is taken or refused");
    if (error == kelpie::kOk) {
      member = packed.member();
      error = packed.OpenMember();
      std::vector<char> buffer(65536);
      for (;;) {
        if (error != kelpie::kOk) break;
        uint32_t got = 0;
        error = packed.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
        if (got == 0) break;
        contents->append(buffer.data(), got);
      }
      Require(error == kelpie::kOk || error == PackedFile::kRefused,
              "a member is read or refused, never a read error");
      *read = error == kelpie::kOk;
    }
  }
  os.Close(file);
  return member;
}

KELPIE_FUZZ_UNTRACED void CheckPacked(const std::string& archive, const std::string& base,
                                      const std::vector<Entry>* entries) {
  std::string contents;
  bool read = false;
  const std::string member = Taken(base, &contents, &read);
  if (!member.empty()) CheckName(member, base);
  if (entries == nullptr) return;
  Require(member == RuleTakes(archive, base), "the member taken is the one the rule takes");
  if (member.empty() || !read) return;
  // A link's target is no contents: what a ZIP makes of a hard link is
  // its writer's own.
  for (const Entry& e : *entries) {
    if (e.name == member && e.kind != 'l' && e.kind != 'h' && e.kind != 'd') {
      Require(contents == e.contents, "the member reads back as written");
    }
  }
}

KELPIE_FUZZ_UNTRACED void CheckArc(const std::string& base, const std::vector<ArcMember>* expected,
                                   size_t size) {
  kelpie::Platform& os = Host();
  kelpie::FileHandle file = kelpie::kNoFile;
  Require(os.OpenReadOnly(kFile, &file) == kelpie::kOk, "the archive can be opened");
  std::vector<ArcMember> members;
  uint64_t archive_size = 0;
  std::string problem;
  const int error = kelpie::nodediff::ScanArc(os, file, &members, &archive_size, &problem);
  os.Close(file);
  Require(error == kelpie::kOk || error == PackedFile::kRefused,
          "an ARC archive is read or refused");
  if (expected != nullptr) {
    Require(error == kelpie::kOk && archive_size == size, "an ARC archive written is read whole");
    Require(members.size() == expected->size(), "an ARC archive has the members written");
    for (size_t i = 0; i < members.size(); ++i) {
      Require(members[i].name == (*expected)[i].name && members[i].size == (*expected)[i].size,
              "each ARC member has the name and size its header states");
    }
  }
  if (error != kelpie::kOk) return;
  ArcMember chosen;
  const std::string refused = kelpie::nodediff::ChooseArcMember(members, base, &chosen);
  // The rule: any member with a directory part or over the cap refuses the
  // archive, and exactly one must have the name.
  std::string want;
  bool bad = false;
  int named = 0;
  for (const ArcMember& m : members) {
    if (m.name.find_first_of("/\\:") != std::string::npos ||
        m.size > kelpie::nodediff::kMemberCap) {
      bad = true;
      break;
    }
    if (Numbered(m.name, base) && ++named == 1) want = m.name;
    if (named > 1) break;
  }
  const bool taken = !bad && named == 1;
  Require(refused.empty() == taken, "an ARC archive is refused by the rule");
  if (!taken) return;
  Require(chosen.name == want, "the ARC member chosen is the one of the name");
  CheckName(chosen.name, base);
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] & 3;
  const std::string base = data[0] & 4 ? "nodediff" : "NODEDIFF";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = kelpie::fuzz::Scratch() + "/" + kFile;
  if (kind == 3) {
    kelpie::fuzz::WriteHostFile(path, text);
    CheckPacked(text, base, nullptr);
    CheckArc(base, nullptr, text.size());
    return 0;
  }
  const std::vector<Entry> entries = EntriesOf(text);
  if (kind == 2) {
    std::vector<ArcMember> expected;
    const std::string arc = ArcWritten(entries, &expected);
    kelpie::fuzz::WriteHostFile(path, arc);
    CheckArc(base, &expected, arc.size());
    return 0;
  }
  const std::string archive = Written(entries, kind == 1);
  kelpie::fuzz::WriteHostFile(path, archive);
  CheckPacked(archive, base, &entries);
  return 0;
}
