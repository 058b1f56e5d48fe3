// Reading the header and nodelist table of NLINDEX.SL2.
#include "index/index.h"
#include "run/end.h"

namespace kelpie {

using namespace index_layout;

// k must lie in 1..NodelistCount, as nothing here checks it. With 47-byte entries, k = 1 gives the
// table's start and k = 3 the byte at offset 94.
uint8_t* TableEntry(IndexState& index, int k) {
  return index.NodelistTable + (k - 1) * kTableEntrySize;
}

namespace {

// FNV-1a, 64 bits.
uint64_t HashBytes(uint64_t hash, const uint8_t* bytes, uint32_t size) {
  // The product wraps modulo 2^64. Since the running hash is passed in, a second block can
  // continue where the first ended.
  for (uint32_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

// Opens NLINDEX.SL2, reads its header into header and its table into table
// (Reserve'd first when table is null), and returns the table's entry count.
int32_t ReadFront(RunContext& run, IndexState& index, uint8_t* header, uint8_t** table) {
  const std::string name = index.IndexDir + kIndexName;
  FileHandle file = kNoFile;
  StopOnError(run, run.os.OpenExisting(name, index.OpenMode, &file), "opening", name);
  uint32_t got = 0;
  StopOnError(run, run.os.Read(file, header, kHeaderSize, &got), "reading", name);
  // A file that ends early shows only in the byte count, not as a read error.
  if (got < static_cast<uint32_t>(kHeaderSize)) ErrorStop(run, kErrReadShort, "reading", name);

  // A header that gives no sensible table is a damaged index.
  IndexHeaderFields fields;
  if (!DecodeIndexHeader(header, &fields)) ErrorStop(run, kErrInvalidData, "reading", name);
  const int32_t count = fields.table_entries;
  // Checked before the table is read, since a caller's buffer is sized for the largest table, 255
  // * 47 = 11985 bytes.
  if (count > kMaxTableEntries) ErrorStop(run, kErrInvalidData, "reading", name);

  uint32_t table_bytes = static_cast<uint32_t>(count) * kTableEntrySize;
  if (*table == nullptr) *table = table_bytes > 0 ? Reserve(run, table_bytes) : nullptr;
  if (table_bytes > 0) {
    StopOnError(run, run.os.Read(file, *table, table_bytes, &got), "reading", name);
    if (got < table_bytes) ErrorStop(run, kErrReadShort, "reading", name);
  }
  StopOnError(run, run.os.Close(file), "closing", name);
  return count;
}

// An empty table may be null: with a count of 0 no byte of it is read, and the hash is the
// header's alone.
uint64_t FrontHash(const uint8_t* header, const uint8_t* table, int32_t count) {
  const uint64_t hash = HashBytes(kHashStart, header, kHeaderSize);
  return HashBytes(hash, table, static_cast<uint32_t>(count) * kTableEntrySize);
}

}  // namespace

void ReadIndex(RunContext& run, IndexState& index) {
  // Null makes ReadFront reserve the memory; any other value would be taken as a buffer to read
  // into.
  index.NodelistTable = nullptr;
  index.NodelistCount = ReadFront(run, index, index.header, &index.NodelistTable);
  const std::string name = index.IndexDir + kIndexName;
  StopOnError(run, run.os.GetFileTime(name, &index.index_time), "reading the time of", name);
  index.front_hash = FrontHash(index.header, index.NodelistTable, index.NodelistCount);
}

// Reads into a local header and scratch, so the header and table the run holds stay as they are. A
// failed read or a damaged header stops the run instead of returning false.
bool IndexFrontUnchanged(RunContext& run, IndexState& index, uint8_t* scratch) {
  uint8_t header[kHeaderSize];
  uint8_t* table = scratch;
  const int32_t count = ReadFront(run, index, header, &table);
  return FrontHash(header, table, count) == index.front_hash;
}

}  // namespace kelpie
