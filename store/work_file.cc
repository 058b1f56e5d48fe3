// The work file of node records.
#include <algorithm>
#include <cstring>

#include "driver/failures.h"
#include "driver/run.h"
#include "store/store.h"

namespace kelpie {

using namespace node_record;

void EncodeNodeRecord(uint8_t* record, uint8_t nodelist, uint16_t zone, uint16_t net,
                      uint16_t node, uint8_t rest_length, int32_t rest_offset,
                      const uint8_t* name) {
  record[kNodelist] = nodelist;
  PutU16(record + kZone, zone);
  PutU16(record + kNet, net);
  PutU16(record + kNode, node);
  record[kRestLength] = rest_length;
  PutI32(record + kRestOffset, rest_offset);
  uint8_t length = std::min<uint8_t>(name[0], kSysopNameMax);
  record[kSysopName] = length;
  std::memcpy(record + kSysopName + 1, name + 1, length);
  // The bytes after the name are zeros: the work file holds nothing of
  // earlier records, and the name pass compares the name's whole room.
  std::memset(record + kSysopName + 1 + length, 0, kSysopNameMax - length);
}

NodeFields DecodeNodeRecord(const uint8_t* record) {
  NodeFields f;
  f.nodelist = record[kNodelist];
  f.zone = GetU16(record + kZone);
  f.net = GetU16(record + kNet);
  f.node = GetU16(record + kNode);
  f.rest_length = record[kRestLength];
  f.rest_offset = GetI32(record + kRestOffset);
  f.name_length = std::min<uint8_t>(record[kSysopName], kSysopNameMax);
  std::memcpy(f.name, record + kSysopName + 1, f.name_length);
  return f;
}

void CreateWorkFile(Run& run) {
  // The lock keeps a second run in the same directory from truncating and
  // appending to this run's records.
  Check(run, run.os.Create(kWorkFileName, true, &run.work.file), "creating", kWorkFileName);
  run.work.count = 0;
  run.work.position = -1;
}

void AppendWork(Run& run, uint8_t nodelist, uint16_t zone, uint16_t net, uint16_t node,
                uint8_t rest_length, int32_t rest_offset, const uint8_t* name) {
  WorkStore& work = run.work;
  EncodeNodeRecord(work.buffer + work.count * kSize, nodelist, zone, net, node, rest_length,
                   rest_offset, name);
  if (++work.count == Build::kWorkCapacity) FlushWork(run);
}

void FlushWork(Run& run) {
  WorkStore& work = run.work;
  int error = run.os.Write(work.file, work.buffer, static_cast<uint32_t>(work.count) * kSize);
  if (error != 0) {
    CompileState& compile = run.compile;
    if (compile.nodelist_file != kNoFile) {
      Check(run, run.os.Close(compile.nodelist_file), "closing", compile.NodelistName);
      compile.nodelist_file = kNoFile;
    }
    ReportWriteError(run, error);
  }
  work.count = 0;
}

void ReadWork(Run& run, int32_t position, int32_t count, uint8_t* destination) {
  WorkStore& work = run.work;
  if (position != work.position) {
    Check(run, run.os.Seek(work.file, static_cast<int64_t>(position) * kSize), "seeking",
          kWorkFileName);
    work.position = position;
  }
  uint32_t want = static_cast<uint32_t>(count) * kSize;
  uint32_t got = 0;
  Check(run, run.os.Read(work.file, destination, want, &got), "reading", kWorkFileName);
  if (got < want) ErrorStop(run, kErrReadShort, "reading", kWorkFileName);
  work.position += count;
}

}  // namespace kelpie
