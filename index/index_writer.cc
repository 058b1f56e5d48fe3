// Writing the new index beside the old one and putting it in its place.
#include <cstring>

#include "driver/failures.h"
#include "driver/run.h"
#include "index/index.h"

namespace kelpie {

using namespace index_layout;

void CreateNewIndex(Run& run) {
  IndexState& index = run.index;
  const std::string name = index.IndexDir + kNewIndexName;
  Check(run, run.os.Create(name, false, &index.new_index), "creating", name);
  Check(run, run.os.Write(index.new_index, index.header, kHeaderSize), "writing", name);
  uint32_t table_bytes = static_cast<uint32_t>(index.NodelistCount) * kEntrySize;
  if (table_bytes > 0) {
    Check(run, run.os.Write(index.new_index, index.NodelistTable, table_bytes), "writing", name);
  }
  const uint8_t flag = kIndexFlag;
  Check(run, run.os.Write(index.new_index, &flag, 1), "writing", name);
  index.output_count = 0;
}

void EmitEntry(Run& run, const uint8_t* entry) {
  IndexState& index = run.index;
  std::memcpy(index.output + index.output_count * kIndexEntrySize, entry, kIndexEntrySize);
  if (++index.output_count == Build::kOutputCapacity) FlushOutput(run);
}

void FlushOutput(Run& run) {
  IndexState& index = run.index;
  int error = run.os.Write(index.new_index, index.output,
                           static_cast<uint32_t>(index.output_count) * kIndexEntrySize);
  if (error != 0) {
    const std::string name = index.IndexDir + kNewIndexName;
    Check(run, run.os.Close(index.new_index), "closing", name);
    index.new_index = kNoFile;
    Check(run, run.os.Delete(name), "deleting", name);
    ReportWriteError(run, error);
  }
  index.output_count = 0;
}

void ReplaceIndex(Run& run) {
  IndexState& index = run.index;
  const std::string new_name = index.IndexDir + kNewIndexName;
  // The new index is on the disk before it takes the old one's place, and
  // the rename replaces the old index in one step, so there is never a
  // moment without an index.
  Check(run, run.os.Commit(index.new_index), "committing", new_name);
  Check(run, run.os.Close(index.new_index), "closing", new_name);
  index.new_index = kNoFile;
  const std::string old_name = index.IndexDir + kIndexName;
  Check(run, run.os.Rename(new_name, old_name), "renaming", new_name);
}

}  // namespace kelpie
