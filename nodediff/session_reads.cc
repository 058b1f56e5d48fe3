// What the files of lists and diffs hold: their first bytes and lines, their
// sizes and node entries, and their contents unpacked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/crc.h"
#include "files/lines.h"
#include "files/packed.h"
#include "lists/names.h"
#include "nodediff/exit_codes.h"
#include "nodediff/session.h"

namespace kelpie::nodediff {

// Reads lists and diffs whatever they are packed in. A plain file is read directly, an archive of
// kind kArchive through a PackedFile over the open handle, and one of kind kArc by way of
// UnpackArc, whose result is then read as a plain file. FindNumbered leaves packing at kPlain, so
// it has to be set, as Probe tells it, before Unusable, FirstLineOf or Unpack can take the right
// path. Errors throw, and the handles still open are left for CleanUp.
std::string Session::FirstLine(const std::string& name) {
  FileHandle file = OpenForReading(name);
  FileSource source(os_, file);
  LineReader reader(source, 4096);
  std::string line;
  bool got = false;
  int error = reader.Next(&line, &got);
  if (error != kOk) Fail(error, "reading", name);
  CloseFile(file);
  return line;
}

std::vector<Numbered> Session::FindNumbered(const std::string& prefix, const std::string& base) {
  std::vector<FoundFile> found;
  // The pattern is wider than wanted; MatchNumberedName keeps only the names that have a number
  // and takes them apart.
  os_.FindFiles(prefix + base + ".*", 0, &found);
  std::vector<Numbered> numbered;
  for (const FoundFile& file : found) {
    NumberedName parts;
    if (!MatchNumberedName(file.name, base, &parts)) continue;
    // The values fill the first five members of Numbered in the order they are declared, so that
    // order and this line must change together.
    Numbered entry{prefix + file.name, file.name, parts.day, file.packed_time, file.write_time};
    entry.letter = parts.letter;
    entry.last_two = parts.last_two;
    numbered.push_back(entry);
  }
  return numbered;
}

Packing Session::Probe(const std::string& name) {
  FileHandle file = OpenForReading(name);
  FileSource source(os_, file);
  std::vector<unsigned char> bytes(kProbeBytes);
  uint32_t got = 0;
  int error = ReadFirst(source, &bytes, &got);
  if (error != kOk) Fail(error, "reading", name);
  CloseFile(file);
  // A file shorter than the probe is judged by the got bytes alone, not by the zeros after them.
  return PackingOf(bytes.data(), got);
}

int Session::ReadFirst(ByteSource& source, std::vector<unsigned char>* bytes, uint32_t* got) {
  *got = 0;
  // One Read may give less than was asked, so reading goes on until the buffer is full or the
  // source ends. For 16 bytes, reads of 10 and 6 fill it; 10 and then 0 leave *got at 10, which is
  // no error.
  while (*got < bytes->size()) {
    uint32_t more = 0;
    int error =
        source.Read(bytes->data() + *got, static_cast<uint32_t>(bytes->size() - *got), &more);
    if (error != kOk) return error;
    if (more == 0) break;
    *got += more;
  }
  return kOk;
}

std::string Session::Unusable(const Numbered& file, const std::string& member_base) {
  std::vector<unsigned char> bytes(kProbeBytes);
  uint32_t got = 0;
  std::string what = "the file";
  if (file.packing == Packing::kArchive) {
    FileHandle handle = OpenForReading(file.name);
    {
      // The PackedFile works on handle, so its block ends before the handle is closed. Refused is
      // called inside the block because it needs the reason the PackedFile holds.
      PackedFile packed(os_, handle, member_base);
      int error = packed.Check();
      if (error == kOk) error = packed.OpenMember();
      if (error == kOk) error = ReadFirst(packed, &bytes, &got);
      if (error != kOk) Refused(file.name, packed, error);
      // Copied out now, as the PackedFile is gone when the message is put together.
      what = "its member " + packed.member();
    }
    CloseFile(handle);
  } else {
    const std::string name =
        file.packing == Packing::kArc ? UnpackArc(file, member_base) : file.name;
    // UnpackArc must have run first: it is what puts the member's name in arc_names_.
    if (file.packing == Packing::kArc) what = "its member " + arc_names_[file.name];
    FileHandle handle = OpenForReading(name);
    FileSource source(os_, handle);
    int error = ReadFirst(source, &bytes, &got);
    if (error != kOk) Fail(error, "reading", name);
    CloseFile(handle);
  }
  return ContentProblem(bytes.data(), got, what);
}

void Session::Refused(const std::string& name, PackedFile& packed, int error) {
  // Only kRefused has a reason in problem(); any other error is reported as a failed read.
  if (error != PackedFile::kRefused) Fail(error, "reading", name);
  StopRun(kExitRefusedArchive, name + " is refused: " + packed.problem() + "; nothing written");
}

std::string Session::FirstLineOf(const Numbered& file, const std::string& member_base) {
  if (file.packing == Packing::kPlain) return FirstLine(file.name);
  if (file.packing == Packing::kArc) return FirstLine(UnpackArc(file, member_base));
  FileHandle handle = OpenForReading(file.name);
  std::string line;
  {
    PackedFile packed(os_, handle, member_base);
    int error = packed.Check();
    if (error == kOk) error = packed.OpenMember();
    if (error != kOk) Refused(file.name, packed, error);
    LineReader reader(packed, 4096);
    bool got = false;
    error = reader.Next(&line, &got);
    // Unpacking goes on as the line is read, so the archive can still be refused here, after Check
    // and OpenMember have passed.
    if (error != kOk) Refused(file.name, packed, error);
  }
  CloseFile(handle);
  return line;
}

void Session::Unpack(const Numbered& file, const std::string& member_base,
                     const std::string& output, ListCrc* crc, NodeCounter* nodes) {
  const std::string source =
      file.packing == Packing::kArc ? UnpackArc(file, member_base) : file.name;
  // Filled in by the UnpackArc call above, so it cannot be read sooner. The 0 for other files
  // turns off the size check in the loop.
  const uint64_t arc_size = file.packing == Packing::kArc ? arc_sizes_[file.name] : 0;
  uint64_t copied = 0;
  FileHandle in = OpenForReading(source);
  FileHandle out = CreateTemporary(output);
  std::vector<char> buffer(kReadBuffer);
  {
    std::unique_ptr<PackedFile> packed;
    if (file.packing == Packing::kArchive) {
      packed = std::make_unique<PackedFile>(os_, in, member_base);
      int error = packed->Check();
      if (error == kOk) error = packed->OpenMember();
      if (error != kOk) Refused(file.name, *packed, error);
    }
    for (;;) {
      uint32_t got = 0;
      // With no PackedFile the bytes come straight from the file, which for an ARC archive is the
      // member already unpacked.
      int error = packed ? packed->Read(buffer.data(), kReadBuffer, &got)
                         : os_.Read(in, buffer.data(), kReadBuffer, &got);
      if (error != kOk) {
        if (packed) Refused(file.name, *packed, error);
        Fail(error, "reading", source);
      }
      if (got == 0) break;
      copied += got;
      // Past kMemberCap the member is refused whatever the archive's size. Below that, it must
      // exceed both kRatioFloor and kRatioCap times the archive: one of 2000 bytes is refused once
      // copied passes the floor and 2000 * kRatioCap, so a small list that packs very well still
      // gets through.
      if (arc_size != 0 &&
          (copied > kMemberCap || (copied > kRatioFloor && copied > kRatioCap * arc_size))) {
        StopRun(kExitRefusedArchive, file.name + " is refused: its member unpacks to more than " +
                                         std::to_string(kRatioCap) +
                                         " times the archive's size; nothing written");
      }
      crc->Feed(buffer.data(), got);
      // NodeCounter keeps its place between calls, so an entry split across two buffers is counted
      // once.
      nodes->Feed(buffer.data(), got);
      error = os_.Write(out, buffer.data(), got);
      if (error != kOk) Fail(error, "writing", output);
    }
  }
  // Committed while the handle is still open. The output stays in temps_, so CleanUp deletes it
  // unless it is renamed or deleted first.
  Commit(out, output);
  CloseFile(out);
  CloseFile(in);
}

uint64_t Session::SizeOf(const std::string& name) {
  FileHandle file = OpenForReading(name);
  std::vector<char> buffer(kReadBuffer);
  uint64_t size = 0;
  for (;;) {
    uint32_t got = 0;
    int error = os_.Read(file, buffer.data(), kReadBuffer, &got);
    if (error != kOk) Fail(error, "reading", name);
    // A read of 0 bytes is the end: with full reads, 150000 bytes come as 65536, 65536 and 18928,
    // then 0.
    if (got == 0) break;
    size += got;
  }
  CloseFile(file);
  return size;
}

uint64_t Session::CountNodes(const std::string& name) {
  FileHandle file = OpenForReading(name);
  std::vector<char> buffer(kReadBuffer);
  // One counter serves the whole file, as lines run across buffers. A comment line, an empty line
  // and two entries count as 2, and nothing after a Ctrl-Z counts.
  NodeCounter nodes;
  for (;;) {
    uint32_t got = 0;
    int error = os_.Read(file, buffer.data(), kReadBuffer, &got);
    if (error != kOk) Fail(error, "reading", name);
    if (got == 0) break;
    nodes.Feed(buffer.data(), got);
  }
  CloseFile(file);
  return nodes.nodes();
}

}  // namespace kelpie::nodediff
