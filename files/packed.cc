// Archives read through libarchive, with the Platform underneath.
#include "files/packed.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/names.h"

namespace kelpie::nodediff {

namespace {

// The formats libarchive reads, with the name a message gives them. mtree
// and raw are not among them: they would take plain text for an archive.
// Each reader is asked alone, in this order, and the first that takes the
// bytes names them; tar comes last, since its reader takes a block of
// zeros (the start of an ISO 9660 image) for an empty tar.
struct Format {
  const char* name;
  int (*support)(struct archive*);
  bool taken;
};
const Format kFormats[] = {
    {"ZIP", archive_read_support_format_zip, true},
    {"7-Zip", archive_read_support_format_7zip, true},
    {"RAR", archive_read_support_format_rar, true},
    {"RAR", archive_read_support_format_rar5, true},
    {"LHA", archive_read_support_format_lha, true},
    {"CAB", archive_read_support_format_cab, true},
    {"cpio", archive_read_support_format_cpio, false},
    {"ar", archive_read_support_format_ar, false},
    {"ISO 9660", archive_read_support_format_iso9660, false},
    {"xar", archive_read_support_format_xar, false},
    {"WARC", archive_read_support_format_warc, false},
    {"tar", archive_read_support_format_tar, true},
};

// The compressions libarchive undoes itself. One it would undo by running
// an outside program (its answer is then a warning) is left out: only the
// host layer runs programs.
const std::vector<int (*)(struct archive*)>& BuiltInFilters() {
  static const std::vector<int (*)(struct archive*)> filters = [] {
    std::vector<int (*)(struct archive*)> all = {
        archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
        archive_read_support_filter_xz,   archive_read_support_filter_lzma,
        archive_read_support_filter_lzip, archive_read_support_filter_compress,
        archive_read_support_filter_zstd, archive_read_support_filter_lz4};
    std::vector<int (*)(struct archive*)> built_in;
    for (auto filter : all) {
      struct archive* a = archive_read_new();
      if (a == nullptr) continue;
      if (filter(a) == ARCHIVE_OK) built_in.push_back(filter);
      archive_read_free(a);
    }
    return built_in;
  }();
  return filters;
}

void SupportFilters(struct archive* a) {
  for (auto filter : BuiltInFilters()) filter(a);
}

// Whether libarchive, given the compressions and the one reader, takes the
// bytes for its format.
bool Opens(const unsigned char* bytes, size_t size, int (*support)(struct archive*)) {
  struct archive* a = archive_read_new();
  if (a == nullptr) return false;
  SupportFilters(a);
  support(a);
  bool opened = archive_read_open_memory(a, bytes, size) == ARCHIVE_OK;
  archive_read_free(a);
  return opened;
}

// The compression of bytes no reader takes ("" for none).
std::string CompressionOf(const unsigned char* bytes, size_t size) {
  struct archive* a = archive_read_new();
  if (a == nullptr) return "";
  SupportFilters(a);
  archive_read_support_format_raw(a);  // takes anything: here only to run the filters
  std::string name;
  if (archive_read_open_memory(a, bytes, size) == ARCHIVE_OK && archive_filter_count(a) > 1) {
    name = archive_filter_name(a, 0);
  }
  archive_read_free(a);
  return name;
}

}  // namespace

Probed ProbeBytes(const unsigned char* b, size_t n) {
  Probed probed;
  if (n == 0) return probed;
  for (const Format& format : kFormats) {
    if (Opens(b, n, format.support)) {
      probed.packing = Packing::kArchive;
      probed.format = format.name;
      probed.taken = format.taken;
      return probed;
    }
  }
  // ARJ, which libarchive does not read either.
  if (n >= 2 && b[0] == 0x60 && b[1] == 0xea) {
    probed.packing = Packing::kArchive;
    probed.format = "ARJ";
    probed.taken = false;
    return probed;
  }
  // ARC: a header byte 0x1A, then a method of 1 to 11 (a 0 is an empty ARC).
  if (n >= 2 && b[0] == 0x1a && b[1] >= 1 && b[1] <= 11) {
    probed.packing = Packing::kArc;
    probed.format = "ARC";
    return probed;
  }
  // Compressed, but not an archive: libarchive will say it cannot read it.
  std::string compression = CompressionOf(b, n);
  if (!compression.empty()) {
    probed.packing = Packing::kArchive;
    probed.format = compression;
  }
  return probed;
}

std::string ContentProblem(const unsigned char* bytes, size_t size, const std::string& what) {
  if (size == 0) return what + " is empty";
  Probed probed = ProbeBytes(bytes, size);
  if (probed.packing != Packing::kPlain) {
    return what + " is itself an archive (" + probed.format + ")";
  }
  return "";
}

std::string MemberProblem(const std::string& name, uint64_t size) {
  if (name.find_first_of("/\\:") != std::string::npos) {
    return "the member " + name + " has a directory part";
  }
  if (size > kMemberCap) {
    return "the member " + name + " is larger than " + std::to_string(kMemberCap >> 20) + " MiB";
  }
  return "";
}

int ScanArc(Platform& os, FileHandle file, std::vector<ArcMember>* members, uint64_t* size,
            std::string* problem) {
  members->clear();
  *size = 0;
  int64_t at = 0;
  for (;;) {
    // A header: 0x1A, the method, a name of 13 bytes (NUL-ended), the
    // packed size, date, time and CRC, and (from method 2 on) the size.
    unsigned char header[29];
    int error = os.Seek(file, at);
    if (error != kOk) return error;
    uint32_t got = 0;
    error = os.Read(file, header, sizeof header, &got);
    if (error != kOk) return error;
    if (got < 2 || header[0] != 0x1a) {
      *problem = "a damaged ARC archive: no header at byte " + std::to_string(at);
      return PackedFile::kRefused;
    }
    if (header[1] == 0) break;  // the end
    uint32_t header_size = header[1] == 1 ? 25 : 29;
    if (got < header_size) {
      *problem = "a damaged ARC archive: a header cut short";
      return PackedFile::kRefused;
    }
    auto le32 = [&](int offset) {
      return uint32_t{header[offset]} | uint32_t{header[offset + 1]} << 8 |
             uint32_t{header[offset + 2]} << 16 | uint32_t{header[offset + 3]} << 24;
    };
    ArcMember member;
    for (int i = 2; i < 15 && header[i] != 0; ++i) member.name += static_cast<char>(header[i]);
    uint32_t packed = le32(15);
    member.size = header[1] == 1 ? packed : le32(25);
    members->push_back(member);
    at += header_size + static_cast<int64_t>(packed);
  }
  *size = static_cast<uint64_t>(at) + 2;
  return kOk;
}

std::string ChooseArcMember(const std::vector<ArcMember>& members, const std::string& base,
                            ArcMember* chosen) {
  *chosen = ArcMember();
  for (const ArcMember& entry : members) {
    std::string problem = MemberProblem(entry.name, entry.size);
    if (!problem.empty()) return problem;
    if (!IsNumberedName(entry.name, base)) continue;
    if (!chosen->name.empty()) return "it holds both " + chosen->name + " and " + entry.name;
    *chosen = entry;
  }
  if (chosen->name.empty()) return "it holds no member named " + base + ".nnn";
  return "";
}

bool IsNumberedName(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return false;
  if (!names::EqualsIgnoringCase(name.substr(0, base.size()), base)) return false;
  char first = names::UpperAscii(name[base.size() + 1]);
  bool first_ok = (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z');
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return first_ok && digit(name[base.size() + 2]) && digit(name[base.size() + 3]);
}

struct PackedFile::State {
  Platform& os;
  FileHandle file;
  struct archive* archive = nullptr;
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  int64_t size = 0;  // the archive's own size
  int64_t position = 0;
  int error = kOk;  // the platform's error behind a failed callback
};

namespace {

// What libarchive says went wrong. It may say nothing (a reader that
// stops without setting a message), and then the reason is not known.
std::string ErrorText(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "no reason given";
}

la_ssize_t ReadBytes(struct archive* a, void* data, const void** block) {
  auto* state = static_cast<PackedFile::State*>(data);
  uint32_t got = 0;
  int error = state->os.Read(state->file, state->buffer.data(),
                             static_cast<uint32_t>(state->buffer.size()), &got);
  if (error != kOk) {
    state->error = error;
    archive_set_error(a, EIO, "read error %d", error);
    return -1;
  }
  state->position += got;
  *block = state->buffer.data();
  return got;
}

la_int64_t SeekBytes(struct archive* a, void* data, la_int64_t offset, int whence) {
  auto* state = static_cast<PackedFile::State*>(data);
  int64_t target = whence == SEEK_SET   ? offset
                   : whence == SEEK_CUR ? state->position + offset
                                        : state->size + offset;
  if (target < 0) target = 0;
  if (target > state->size) target = state->size;
  int error = state->os.Seek(state->file, target);
  if (error != kOk) {
    state->error = error;
    archive_set_error(a, EIO, "seek error %d", error);
    return ARCHIVE_FATAL;
  }
  state->position = target;
  return target;
}

}  // namespace

PackedFile::PackedFile(Platform& os, FileHandle file, std::string base)
    : state_(new State{os, file}), base_(std::move(base)) {}

PackedFile::~PackedFile() {
  if (state_->archive != nullptr) archive_read_free(state_->archive);
}

int PackedFile::Refuse(const std::string& why) {
  problem_ = why;
  return kRefused;
}

// Opens the archive from its first byte; its size is found first, by
// reading it through, since a reader that seeks to the end needs it.
int PackedFile::Start() {
  if (state_->archive != nullptr) {
    archive_read_free(state_->archive);
    state_->archive = nullptr;
  }
  int error = state_->os.Seek(state_->file, 0);
  if (error != kOk) return error;
  if (state_->size == 0) {
    std::vector<unsigned char> first;
    for (;;) {
      uint32_t got = 0;
      error = state_->os.Read(state_->file, state_->buffer.data(),
                              static_cast<uint32_t>(state_->buffer.size()), &got);
      if (error != kOk) return error;
      if (got == 0) break;
      if (first.size() < kProbeBytes) {
        size_t keep = std::min<size_t>(got, kProbeBytes - first.size());
        first.insert(first.end(), state_->buffer.begin(), state_->buffer.begin() + keep);
      }
      state_->size += got;
    }
    error = state_->os.Seek(state_->file, 0);
    if (error != kOk) return error;
    Probed probed = ProbeBytes(first.data(), first.size());
    if (!probed.taken) {
      state_->size = 0;
      return Refuse("it is an archive in " + probed.format +
                    " format, which kelpiediff does not take");
    }
  }
  state_->position = 0;
  state_->error = kOk;
  state_->archive = archive_read_new();
  if (state_->archive == nullptr) return kErrNotEnoughMemory;
  SupportFilters(state_->archive);
  for (const Format& format : kFormats) {
    if (format.taken) format.support(state_->archive);
  }
  archive_read_set_read_callback(state_->archive, ReadBytes);
  archive_read_set_seek_callback(state_->archive, SeekBytes);
  archive_read_set_callback_data(state_->archive, state_.get());
  int opened = archive_read_open1(state_->archive);
  // A failed read or seek ends the run even where the reader would go on
  // without it (a seek it can do without).
  if (state_->error != kOk) return state_->error;
  if (opened != ARCHIVE_OK) {
    return Refuse("not an archive that can be read: " + ErrorText(state_->archive));
  }
  return kOk;
}

int PackedFile::Check() {
  int error = Start();
  if (error != kOk) return error;
  member_.clear();
  for (;;) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(state_->archive, &entry);
    if (state_->error != kOk) return state_->error;
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      if (state_->error != kOk) return state_->error;
      return Refuse("a damaged archive: " + ErrorText(state_->archive));
    }
    const char* path = archive_entry_pathname(entry);
    std::string name = path != nullptr ? path : "";
    if (name.empty()) return Refuse("a member without a name");
    if (name.find_first_of("/\\") != std::string::npos || name.find(':') != std::string::npos) {
      return Refuse("the member " + name + " has a directory part");
    }
    if (archive_entry_symlink(entry) != nullptr || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_filetype(entry) == AE_IFLNK) {
      return Refuse("the member " + name + " is a link");
    }
    if (!IsNumberedName(name, base_)) continue;
    if (archive_entry_filetype(entry) != AE_IFREG) {
      return Refuse("the member " + name + " is not a plain file");
    }
    if (archive_entry_size_is_set(entry) &&
        static_cast<uint64_t>(archive_entry_size(entry)) > kMemberCap) {
      return Refuse("the member " + name + " is larger than " + std::to_string(kMemberCap >> 20) +
                    " MiB");
    }
    if (!member_.empty()) return Refuse("it holds both " + member_ + " and " + name);
    member_ = name;
  }
  if (member_.empty()) return Refuse("it holds no member named " + base_ + ".nnn");
  return kOk;
}

int PackedFile::OpenMember() {
  int error = Start();
  if (error != kOk) return error;
  unpacked_ = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(state_->archive, &entry);
    if (state_->error != kOk) return state_->error;
    if (status == ARCHIVE_EOF) return Refuse("its member " + member_ + " is gone");
    if (status < ARCHIVE_WARN) {
      if (state_->error != kOk) return state_->error;
      return Refuse("a damaged archive: " + ErrorText(state_->archive));
    }
    const char* path = archive_entry_pathname(entry);
    if (path != nullptr && member_ == path) return kOk;
  }
}

int PackedFile::Read(void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  la_ssize_t count = archive_read_data(state_->archive, buffer, size);
  if (state_->error != kOk) return state_->error;
  if (count < 0) {
    if (state_->error != kOk) return state_->error;
    return Refuse("its member " + member_ + " is damaged: " + ErrorText(state_->archive));
  }
  unpacked_ += static_cast<uint64_t>(count);
  if (unpacked_ > kMemberCap) {
    return Refuse("its member " + member_ + " unpacks to more than " +
                  std::to_string(kMemberCap >> 20) + " MiB");
  }
  if (unpacked_ > kRatioFloor && unpacked_ > kRatioCap * static_cast<uint64_t>(state_->size)) {
    return Refuse("its member " + member_ + " unpacks to more than " + std::to_string(kRatioCap) +
                  " times the archive's size");
  }
  *got = static_cast<uint32_t>(count);
  return kOk;
}

}  // namespace kelpie::nodediff
