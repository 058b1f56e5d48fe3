/*
 * Records gather in WorkBuffer and go to the file a full buffer at a time, then come back by
 * record number, from the kept copy where it covers the range and from the file otherwise.
 * CreateWorkFile comes first, and a last FlushWork must follow the final append, since AppendWork
 * writes only full buffers. WorkCount tracks the buffered records and WorkPosition where
 * sequential reads stand.
 */
#include "store/work_file.h"

#include <cstring>

#include "run/end.h"

namespace kelpie {

using namespace work_record;

void CreateWorkFile(RunContext& run, WorkStore& work) {
  // The lock keeps a second run in the same directory from truncating and
  // appending to this run's records.
  StopOnError(run, run.os.Create(kWorkFileName, true, &work.file), "creating", kWorkFileName);
  // Held only once it is open, so that AbortRun can close and delete it.
  HoldFile(run, &work.file, kWorkFileName, FileRole::kWorkFile);
  work.WorkCount = 0;
  // No record number equals -1, so the first read from the file seeks.
  work.WorkPosition = -1;
}

void AppendWork(RunContext& run, WorkStore& work, uint8_t nodelist, uint16_t zone, uint16_t net,
                uint16_t node, uint8_t rest_length, int32_t rest_offset, const uint8_t* name) {
  EncodeWorkRecord(work.WorkBuffer + work.WorkCount * kRecordSize, nodelist, zone, net, node,
                   rest_length, rest_offset, name);
  if (++work.WorkCount == Build::kWorkCapacity) FlushWork(run, work);
}

void FlushWork(RunContext& run, WorkStore& work) {
  int error =
      run.os.Write(work.file, work.WorkBuffer, static_cast<uint32_t>(work.WorkCount) * kRecordSize);
  // The nodelist being read is closed before the message.
  if (error != 0) ReportWriteError(run, error);
  // Reached only after a good write, as ReportWriteError does not return.
  work.WorkCount = 0;
}

void ReadWork(RunContext& run, WorkStore& work, int32_t position, int32_t count,
              uint8_t* destination) {
  // The whole range must be kept: with 100 records kept, 3 from position 98 fail 3 <= 2 and come
  // from the file. Subtracting avoids overflow in position + count.
  if (work.kept != nullptr && position >= 0 && count <= work.kept_count - position) {
    const uint8_t* from = work.kept + static_cast<size_t>(position) * kRecordSize;
    // A caller may read a record onto its own place in the kept area; memcpy must not be given
    // overlapping ranges.
    if (from != destination)
      std::memcpy(destination, from, static_cast<size_t>(count) * kRecordSize);
    return;
  }
  if (position != work.WorkPosition) {
    StopOnError(run, run.os.Seek(work.file, static_cast<int64_t>(position) * kRecordSize),
                "seeking", kWorkFileName);
    work.WorkPosition = position;
  }
  uint32_t want = static_cast<uint32_t>(count) * kRecordSize;
  uint32_t got = 0;
  StopOnError(run, run.os.Read(work.file, destination, want, &got), "reading", kWorkFileName);
  if (got < want) ErrorStop(run, kErrReadShort, "reading", kWorkFileName);
  work.WorkPosition += count;
}

}  // namespace kelpie
