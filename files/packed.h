// Nodelists and nodediffs as they arrive: plain text, or packed in an
// archive (ZIP, 7z, RAR, LHA, CAB or tar, compressed or not, read with
// libarchive; ARC with an outside program). An archive is known by its first
// bytes, never by its name: libarchive's readers of every format it knows
// look at them, so that an archive in a format kelpiediff does not take
// (cpio, ISO 9660, ...) is refused by its name rather than read as text.
// Its bytes are read through the Platform, so a failed read is the
// platform's DOS error like any other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/lines.h"
#include "platform/platform.h"

namespace kelpie::nodediff {

enum class Packing {
  kPlain,    // text
  kArchive,  // an archive libarchive reads
  kArc,      // an ARC archive, which takes an outside program
};

// How many of a file's first bytes are looked at to tell what it is (the
// readers of some formats look far in: tar at byte 257, ISO 9660 at 32 KiB).
constexpr size_t kProbeBytes = 64 * 1024;

// What a file's first bytes (up to kProbeBytes of them) say it is.
struct Probed {
  Packing packing = Packing::kPlain;
  std::string format;  // an archive's: "ZIP", "tar", "cpio", ...; "" for text
  bool taken = true;   // false for an archive kelpiediff does not take
};
Probed ProbeBytes(const unsigned char* bytes, size_t size);
inline Packing PackingOf(const unsigned char* bytes, size_t size) {
  return ProbeBytes(bytes, size).packing;
}

// Why what a file holds cannot be a nodelist or nodediff ("" when it may
// be), from its first bytes (up to kProbeBytes): nothing at all, or an
// archive. what names it in the reason: "the file", "its member NODEDIFF.003".
std::string ContentProblem(const unsigned char* bytes, size_t size, const std::string& what);

// The member an archive may give: the largest it may be, and the largest
// expansion over the archive's own size (counted once the member is past
// kRatioFloor bytes, so that a short diff that packs badly is not refused).
constexpr uint64_t kMemberCap = 64u * 1024 * 1024;
constexpr uint64_t kRatioCap = 100;
constexpr uint64_t kRatioFloor = 256 * 1024;

// One archive opened on a Platform. Check() walks every member and picks
// the one that is a nodelist or nodediff (a name BASE.nnn or BASE.Xnn for the
// base given); OpenMember() then streams it through Read.
class PackedFile : public ByteSource {
 public:
  // The result of Check and Read when the archive cannot be taken (the
  // message says why); any other non-zero result is a DOS error of a read.
  static constexpr int kRefused = -1;

  PackedFile(Platform& os, FileHandle file, std::string base);
  ~PackedFile() override;
  PackedFile(const PackedFile&) = delete;
  PackedFile& operator=(const PackedFile&) = delete;

  int Check();
  int OpenMember();
  int Read(void* buffer, uint32_t size, uint32_t* got) override;

  const std::string& member() const { return member_; }
  const std::string& problem() const { return problem_; }

  struct State;

 private:
  int Start();
  int Refuse(const std::string& why);
  std::unique_ptr<State> state_;
  std::string base_;
  std::string member_;
  std::string problem_;
  uint64_t unpacked_ = 0;
};

// The members of an ARC archive as its headers state them, read through
// the Platform from the file's start: 0, PackedFile::kRefused with *problem
// set for a damaged archive, or a DOS error of a read. *size is the
// archive's own size.
struct ArcMember {
  std::string name;
  uint64_t size = 0;  // unpacked
};
int ScanArc(Platform& os, FileHandle file, std::vector<ArcMember>* members, uint64_t* size,
            std::string* problem);

// Why a member may not be unpacked ("" when it may): a directory part, or a
// size beyond the cap.
std::string MemberProblem(const std::string& name, uint64_t size);

// The member of an ARC archive to unpack, from its members as ScanArc gives
// them: the one named BASE.nnn or BASE.Xnn (IsNumberedName), in *chosen.
// Why the archive is refused ("" when it is not): a member that may not be
// unpacked (MemberProblem), two such names, or none.
std::string ChooseArcMember(const std::vector<ArcMember>& members, const std::string& base,
                            ArcMember* chosen);

// True for a name BASE.nnn or BASE.Xnn (X a letter, n digits), base
// matched without regard to case.
bool IsNumberedName(const std::string& name, const std::string& base);

}  // namespace kelpie::nodediff
