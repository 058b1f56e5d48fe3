// ARC archives, unpacked by arc or nomarch in a directory of their own after
// their headers are checked.
#include <cstdint>
#include <string>
#include <vector>

#include "files/packed.h"
#include "nodediff/exit_codes.h"
#include "nodediff/session.h"
#include "platform/names.h"

namespace kelpie::nodediff {

// Turns an ARC archive into a plain file that the other reads can open by name. The headers are
// scanned and one member chosen before anything is written; then the archive is copied into a new
// directory, an outside program unpacks the member there, and the result is measured against the
// header. The path is remembered under the archive's name, so later calls for the same file do not
// run the program again. A refusal or error throws at whichever step it occurs, leaving the open
// files and the directory to CleanUp.
std::string Session::UnpackArc(const Numbered& file, const std::string& member_base) {
  auto known = arc_members_.find(file.name);
  if (known != arc_members_.end()) return known->second;
  FileHandle in = OpenForReading(file.name);
  uint64_t archive_size = 0;
  const ArcMember member = ArcMemberToUnpack(file, in, member_base, &archive_size);
  std::string dir;
  // The name without its leaf is the directory prefix: lists/NODEDIFF.A23 less the 12 characters
  // of NODEDIFF.A23 leaves lists/.
  int error =
      os_.MakePrivateDirectory(file.name.substr(0, file.name.size() - file.leaf.size()), &dir);
  if (error != kOk) Fail(error, "making a directory beside", file.name);
  // Noted before anything is put in it, so that a throw from any later step still gets it removed.
  private_dirs_.push_back(dir);
  CopyArchiveInto(file, in, dir);
  CloseFile(in);

  // Only the member is unpacked (nomarch keeping the case of its name),
  // and no file the program writes may grow past one byte more than the
  // header states: a member that holds more than it says is cut there
  // and refused below, so nothing larger ever lands on the disk.
  int status = 0;
  const std::string program = RunUnpacker(file, dir, member, &status);
  const std::string unpacked = FindUnpacked(dir, member.name);
  CheckUnpacked(file, member, unpacked, program, status);
  // Reached only when CheckUnpacked has passed the file, so a refused archive is never remembered.
  // Unusable reads the member's name and Unpack the archive's size from the two maps filled next.
  arc_members_[file.name] = unpacked;
  arc_names_[file.name] = member.name;
  arc_sizes_[file.name] = archive_size;
  return unpacked;
}

ArcMember Session::ArcMemberToUnpack(const Numbered& file, FileHandle in,
                                     const std::string& member_base, uint64_t* archive_size) {
  std::vector<ArcMember> members;
  std::string problem;
  int error = ScanArc(os_, in, &members, archive_size, &problem);
  // A refusal by ScanArc comes with its reason in problem and goes on to the StopRun below; other
  // errors are failures to read.
  if (error != kOk && error != PackedFile::kRefused) Fail(error, "reading", file.name);
  ArcMember member;
  if (error == kOk) {
    problem = ChooseArcMember(members, member_base, &member);
    // A member that cannot be chosen becomes the same kind of refusal, so both end in one message.
    if (!problem.empty()) error = PackedFile::kRefused;
  }
  if (error != kOk) {
    StopRun(kExitRefusedArchive, file.name + " is refused: " + problem + "; nothing written");
  }
  return member;
}

void Session::CopyArchiveInto(const Numbered& file, FileHandle in, const std::string& dir) {
  const std::string copy = InDirectory(dir, "PACKED.ARC");
  FileHandle out = kNoFile;
  int error = os_.Create(copy, false, &out);
  if (error != kOk) Fail(error, "creating", copy);
  // The copy goes into open_ but not into temps_: RemovePrivate deletes it with its directory, and
  // an entry in temps_ would make CleanUp delete it a second time.
  open_.emplace_back(out, copy);
  // ScanArc has already read from this handle, so the copy must go back to the start.
  error = os_.Seek(in, 0);
  if (error != kOk) Fail(error, "reading", file.name);
  std::vector<char> buffer(kReadBuffer);
  for (;;) {
    uint32_t got = 0;
    error = os_.Read(in, buffer.data(), kReadBuffer, &got);
    if (error != kOk) Fail(error, "reading", file.name);
    if (got == 0) break;
    error = os_.Write(out, buffer.data(), got);
    if (error != kOk) Fail(error, "writing", copy);
  }
  // Closed before RunUnpacker starts, so the program finds the copy complete.
  CloseFile(out);
}

std::string Session::RunUnpacker(const Numbered& file, const std::string& dir,
                                 const ArcMember& member, int* status) {
  const std::vector<std::vector<std::string>> programs = {
      {"arc", "x", "PACKED.ARC", member.name}, {"nomarch", "-U", "PACKED.ARC", member.name}};
  // For a stated size of 1000 the limit is 1001: a longer member leaves a file of 1001 bytes,
  // which CheckUnpacked can tell from one that is exactly right.
  const uint64_t limit = member.size + 1;
  for (const std::vector<std::string>& argv : programs) {
    int error = os_.RunProgram(argv, dir, limit, status);
    // Only a program that is not found passes the turn to the next; one that ran and failed is
    // returned with its status, for CheckUnpacked to judge.
    if (error == kErrFileNotFound) continue;
    if (error != kOk) Fail(error, "running " + argv[0] + " on", file.name);
    return argv[0];
  }
  NoUnpacker(file.name);
}

std::string Session::FindUnpacked(const std::string& dir, const std::string& member) {
  std::vector<FoundFile> found;
  os_.FindFiles(InDirectory(dir, "*"), kAttrAll, &found);
  std::string unpacked;
  for (const FoundFile& entry : found) {
    // The program may have changed the case of the name. Should several entries match, the last
    // one found is returned.
    if (names::EqualsIgnoringCase(entry.name, member) && (entry.attributes & kAttrDirectory) == 0 &&
        (entry.attributes & kAttrSystem) == 0) {
      unpacked = InDirectory(dir, entry.name);
    }
  }
  return unpacked;
}

void Session::CheckUnpacked(const Numbered& file, const ArcMember& member,
                            const std::string& unpacked, const std::string& program, int status) {
  const uint64_t declared = member.size;
  if (!unpacked.empty()) {
    const uint64_t wrote = SizeOf(unpacked);
    // The size is judged before the status, since a program stopped by the limit may also end
    // badly, and the excess is the better reason to give. With 1000 stated, 1001 written is
    // refused here whatever the status; 400 written with status 0 is refused as short, and with
    // status 1 as a failed program.
    if (wrote > declared) {
      StopRun(kExitRefusedArchive, file.name + " is refused: its member " + member.name +
                                       " holds more than the " + std::to_string(declared) +
                                       " bytes its header states; nothing written");
    }
    if (wrote < declared && status == 0) {
      StopRun(kExitRefusedArchive, file.name + " is refused: its member " + member.name +
                                       " holds " + std::to_string(wrote) + " bytes, not the " +
                                       std::to_string(declared) +
                                       " its header states; nothing written");
    }
  }
  if (status != 0) {
    StopRun(kExitRefusedArchive, file.name + " is refused: " + program +
                                     " could not unpack it (exit " + std::to_string(status) +
                                     "); nothing written");
  }
  if (unpacked.empty()) {
    StopRun(kExitRefusedArchive, file.name + " is refused: its member " + member.name +
                                     " was not unpacked; nothing written");
  }
}

void Session::NoUnpacker(const std::string& name) {
  StopRun(kExitNoUnpacker, name +
                               " is an ARC archive, which kelpiediff cannot unpack itself; "
                               "install the package arc or nomarch");
}

}  // namespace kelpie::nodediff
