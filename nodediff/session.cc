// A run's messages and stops, the files it holds and its lock, and its
// clean-up.
#include "nodediff/session.h"

#include <algorithm>
#include <string>
#include <vector>

#include "nodediff/exit_codes.h"
#include "platform/names.h"

namespace kelpie::nodediff {

// Keeps account of what a run has open or has put on the disk, so that a failure can simply throw.
// Files go into open_ and temporary names into temps_ once they exist, and leave when closed,
// deleted or renamed; CleanUp lets go of the rest. Fail and StopRun print a message and throw a
// Status, while Report only prints, so CleanUp uses Report and carries on past a failure. CleanUp
// empties its lists, so a second call finds nothing to do.
void Session::CleanUp() {
  // Handles are closed before anything is deleted: a throw may have left a file open in a private
  // directory, and some systems will not delete an open file.
  for (auto& [file, name] : open_) {
    int error = os_.Close(file);
    if (error != kOk) Report(error, "closing", name);
  }
  open_.clear();
  for (const std::string& dir : private_dirs_) RemovePrivate(dir, false);
  private_dirs_.clear();
  for (const std::string& name : temps_) {
    int error = os_.Delete(name);
    if (error != kOk) Report(error, "deleting", name);
  }
  temps_.clear();
  // The lock goes last, so that no other run starts on the list while temporaries are still being
  // deleted.
  if (lock_ != kNoFile) {
    if (!lock_deleted_) {
      int error = os_.Delete(lock_name_);
      if (error != kOk) Report(error, "deleting", lock_name_);
    }
    int error = os_.Close(lock_);
    lock_ = kNoFile;
    if (error != kOk) Report(error, "closing", lock_name_);
  }
}

void Session::TakeLock(const std::string& name, const std::string& list) {
  FileHandle file = kNoFile;
  int error = os_.Create(name, true, &file);
  // Stopping here leaves lock_ unset, so CleanUp does not delete the lock file of the run that
  // holds it.
  if (error == kErrSharingViolation) {
    StopRun(kExitBusy, "another kelpiediff run is bringing " + list + " up to date (it holds " +
                           name + "); nothing done");
  }
  if (error != kOk) Fail(error, "creating", name);
  lock_ = file;
  lock_name_ = name;
  lock_deleted_ = false;
}

void Session::ReleaseLock() {
  int error = os_.Delete(lock_name_);
  if (error != kOk) Fail(error, "deleting", lock_name_);
  lock_deleted_ = true;
  FileHandle file = lock_;
  // Cleared before the close, so that CleanUp does not close the handle again when Close fails.
  lock_ = kNoFile;
  error = os_.Close(file);
  if (error != kOk) Fail(error, "closing", lock_name_);
}

void Session::PrintLine(const std::string& line) {
  // Recorded even when the reader has gone; a line of 4096 bytes or more, or with a newline
  // inside, is printed but not recorded.
  if (line.size() < 4096 && line.find('\n') == std::string::npos) record.said.push_back(line);
  if (os_.OutputClosed()) return;
  std::string text = line + "\n";
  int error = os_.WriteConsole(text.data(), text.size());
  // The reader may go during the write, so a failed write counts only while the output is still
  // open.
  if (error != kOk && !os_.OutputClosed()) Fail(error, "writing to", "standard output");
}

void Session::Complain(const std::string& line) {
  record.last_complaint = line;
  os_.WriteErrorLine(std::string(os_.profile().program_name) + ": " + names::PrintableName(line));
}

void Session::Report(int error, const std::string& operation, const std::string& name) {
  Complain("error " + std::to_string(error) + " " + operation + " " + name + " (" +
           DescribeError(error) + ")");
}

void Session::Fail(int error, const std::string& operation, const std::string& name) {
  Report(error, operation, name);
  throw Status{error, "error " + std::to_string(error) + " " + operation + " " + name + " (" +
                          DescribeError(error) + ")"};
}

void Session::StopRun(int code, const std::string& line) {
  Complain(line);
  throw Status{code, line};
}

FileHandle Session::OpenForReading(const std::string& name) {
  FileHandle file = kNoFile;
  int error = os_.OpenReadOnly(name, &file);
  if (error != kOk) Fail(error, "opening", name);
  open_.emplace_back(file, name);
  return file;
}

FileHandle Session::CreateTemporary(const std::string& name) {
  FileHandle file = kNoFile;
  int error = os_.Create(name, false, &file);
  if (error != kOk) Fail(error, "creating", name);
  // Temporary names are used again within a run; dropping the old entry first keeps each name in
  // temps_ once.
  Forget(name);
  temps_.push_back(name);
  open_.emplace_back(file, name);
  return file;
}

void Session::CloseFile(FileHandle file) {
  // The handle must still be in open_, where the methods that open files put it.
  auto it = std::find_if(open_.begin(), open_.end(),
                         [file](const auto& entry) { return entry.first == file; });
  std::string name = it->second;
  // Taken out before the close, so a failed close is not tried again by CleanUp.
  open_.erase(it);
  int error = os_.Close(file);
  if (error != kOk) Fail(error, "closing", name);
}

void Session::Commit(FileHandle file, const std::string& name) {
  int error = os_.Commit(file);
  if (error != kOk) Fail(error, "committing", name);
}

void Session::DeleteTemporary(const std::string& name) {
  int error = os_.Delete(name);
  if (error != kOk) Fail(error, "deleting", name);  // cleanup tries once more
  Forget(name);
}

void Session::RenameTemporary(const std::string& from, const std::string& to) {
  int error = os_.Rename(from, to);
  if (error != kOk) Fail(error, "renaming " + from + " to", to);
  Forget(from);
}

bool Session::RemovePrivate(const std::string& dir, bool stop) {
  std::vector<FoundFile> found;
  os_.FindFiles(InDirectory(dir, "*"), kAttrAll, &found);
  for (const FoundFile& file : found) {
    const std::string name = InDirectory(dir, file.name);
    int error =
        (file.attributes & kAttrDirectory) != 0 ? os_.RemoveDirectory(name) : os_.Delete(name);
    if (error != kOk) {
      if (stop) Fail(error, "deleting", name);
      Report(error, "deleting", name);
      return false;
    }
  }
  int error = os_.RemoveDirectory(dir);
  if (error != kOk) {
    if (stop) Fail(error, "removing the directory", dir);
    Report(error, "removing the directory", dir);
    return false;
  }
  return true;
}

void Session::DropUnpacked() {
  while (!private_dirs_.empty()) {
    RemovePrivate(private_dirs_.back(), true);
    // Dropped only after its removal, so a directory that could not be removed is left for
    // CleanUp.
    private_dirs_.pop_back();
  }
  // The remembered paths lay in those directories; a later UnpackArc must unpack again.
  arc_members_.clear();
}

std::string Session::InDirectory(const std::string& dir, const std::string& name) {
  // One backslash anywhere in dir decides: C:\lists gives C:\lists\PACKED.ARC, and /tmp/x gives
  // /tmp/x/PACKED.ARC.
  return dir + (dir.find('\\') != std::string::npos ? "\\" : "/") + name;
}

void Session::Forget(const std::string& name) {
  temps_.erase(std::remove(temps_.begin(), temps_.end(), name), temps_.end());
}

}  // namespace kelpie::nodediff
