/*
 * Keeps the books on the memory and open files of a run, so that each can be given back at its
 * end. Reserve and HoldFile add an entry, ReleaseReserved and CloseHeldFile remove it.
 */
#include "run/context.h"

#include "run/end.h"

namespace kelpie {

RunContext::~RunContext() {
  for (auto& [block, size] : reservations) os.Release(block, size);
}

uint8_t* Reserve(RunContext& run, uint32_t size) {
  void* block = nullptr;
  StopOnError(run, run.os.Allocate(size, &block), "allocating", std::to_string(size) + " bytes");
  run.reservations.emplace_back(block, size);
  return static_cast<uint8_t*>(block);
}

void ReleaseReserved(RunContext& run, void* block) {
  // Searches from the newest entry; a block that is not listed changes nothing.
  for (size_t i = run.reservations.size(); i-- > 0;) {
    if (run.reservations[i].first == block) {
      run.os.Release(block, run.reservations[i].second);
      run.reservations.erase(run.reservations.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void HoldFile(RunContext& run, FileHandle* handle, const std::string& name, FileRole role) {
  run.held_files.push_back(HeldFile{handle, name, role});
  // This name stays after CloseHeldFile, for the run log.
  if (role == FileRole::kInput) run.inputs_held.push_back(name);
}

void CloseHeldFile(RunContext& run, FileHandle* handle) {
  for (size_t i = run.held_files.size(); i-- > 0;) {
    if (run.held_files[i].handle != handle) continue;
    // The name is copied because the erase destroys the entry. The entry goes before the close, so
    // an error stop there no longer finds this file among those held.
    const std::string name = run.held_files[i].name;
    run.held_files.erase(run.held_files.begin() + static_cast<std::ptrdiff_t>(i));
    StopOnError(run, run.os.Close(*handle), "closing", name);
    *handle = kNoFile;
    return;
  }
}

}  // namespace kelpie
