// Writing the new index beside the old one and putting it in its place.
#include <cstring>

#include "index/writer.h"
#include "run/end.h"

namespace kelpie {

using namespace index_layout;

static_assert(kHeaderSize + kMaxTableEntries * kTableEntrySize <= kTextBufferBytes,
              "the largest table fits the OutputBuffer, where it is read again");

void CreateNewIndex(RunContext& run, IndexState& index) {
  const std::string name = index.IndexDir + kNewIndexName;
  // NLINDEX.BAR is locked from before it is truncated until it has become
  // the index: a second run that shares this index directory from another
  // working directory ends here, having written nothing there. Its own
  // work file goes, as on the run's other failures; then the error stop.
  int error = run.os.Create(name, true, &index.new_index);
  if (error == kErrSharingViolation) {
    index.new_index = kNoFile;
    DiscardWorkFile(run);
  }
  StopOnError(run, error, "creating", name);
  HoldFile(run, &index.new_index, name, FileRole::kNewFile);
  StopOnError(run, run.os.Write(index.new_index, index.header, kHeaderSize), "writing", name);
  uint32_t table_bytes = static_cast<uint32_t>(index.NodelistCount) * kTableEntrySize;
  if (table_bytes > 0) {
    StopOnError(run, run.os.Write(index.new_index, index.NodelistTable, table_bytes), "writing",
                name);
  }
  const uint8_t flag = kIndexFlag;
  StopOnError(run, run.os.Write(index.new_index, &flag, 1), "writing", name);
  index.OutputCount = 0;
}

void EmitEntry(RunContext& run, IndexState& index, const uint8_t* entry) {
  std::memcpy(index.OutputBuffer + index.OutputCount * kIndexEntrySize, entry, kIndexEntrySize);
  if (++index.OutputCount == kOutputCapacity) FlushOutput(run, index);
}

void FlushOutput(RunContext& run, IndexState& index) {
  int error = run.os.Write(index.new_index, index.OutputBuffer,
                           static_cast<uint32_t>(index.OutputCount) * kIndexEntrySize);
  // The new index is closed and deleted before the message.
  if (error != 0) ReportWriteError(run, error);
  index.OutputCount = 0;
}

void ReplaceIndex(RunContext& run, IndexState& index) {
  const std::string new_name = index.IndexDir + kNewIndexName;
  // The new index is on the disk before it takes the old one's place, and
  // the rename replaces the old index in one step, so there is never a
  // moment without an index. The file is renamed while it is still open:
  // its lock ends at the close, which must not come before the new index
  // stands in the old one's place.
  StopOnError(run, run.os.Commit(index.new_index), "committing", new_name);
  // Dated before the rename, so that the index never stands with the time
  // of its end: a nodelist written while the run read it counts as changed
  // next time. The host stamps a write from a clock that may lag the time
  // of day by a tick, so the index is dated that much earlier (a list
  // written just before the run is compiled once more, which is harmless).
  // A nodelist dated ahead of the clock does not date the index ahead: it
  // is judged by its change time instead (JudgeNodelist), so that no change
  // made meanwhile can hide behind the index's date.
  const int64_t dated = index.run_start - kWriteStampLag;
  StopOnError(run, run.os.SetFileTime(new_name, dated), "dating", new_name);
  const std::string old_name = index.IndexDir + kIndexName;
  StopOnError(run, run.os.Rename(new_name, old_name), "renaming", new_name);
  CloseHeldFile(run, &index.new_index);
}

}  // namespace kelpie
