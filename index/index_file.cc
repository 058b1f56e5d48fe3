// Reading the header and nodelist table of NLINDEX.SL2.
#include "index/index.h"

#include "run/end.h"

namespace kelpie {

using namespace index_layout;

uint8_t* TableEntry(IndexState& index, int k) { return index.NodelistTable + (k - 1) * kTableEntrySize; }

void ReadIndex(RunContext& run, IndexState& index) {
  const std::string name = index.IndexDir + kIndexName;
  FileHandle file = kNoFile;
  Check(run, run.os.OpenExisting(name, index.OpenMode, &file), "opening", name);
  uint32_t got = 0;
  Check(run, run.os.Read(file, index.header, kHeaderSize, &got), "reading", name);
  if (got < static_cast<uint32_t>(kHeaderSize)) ErrorStop(run, kErrReadShort, "reading", name);

  // A header that gives no sensible table is a damaged index.
  IndexHeaderFields fields;
  if (!DecodeIndexHeader(index.header, &fields)) ErrorStop(run, kErrInvalidData, "reading", name);
  const int32_t count = fields.table_entries;
  if (count > kMaxTableEntries) ErrorStop(run, kErrInvalidData, "reading", name);
  index.NodelistCount = count;

  uint32_t table_bytes = static_cast<uint32_t>(count) * kTableEntrySize;
  index.NodelistTable = table_bytes > 0 ? Reserve(run, table_bytes) : nullptr;
  if (table_bytes > 0) {
    Check(run, run.os.Read(file, index.NodelistTable, table_bytes, &got), "reading", name);
    if (got < table_bytes) ErrorStop(run, kErrReadShort, "reading", name);
  }
  Check(run, run.os.Close(file), "closing", name);
}

}  // namespace kelpie
