// The work file NLINDEX.FOO: one 38-byte WorkRecord per node ordinal,
// appended through the WorkBuffer and read back by record number.
#pragma once

#include <cstdint>

#include "builds/build.h"
#include "format/work_record.h"
#include "platform/platform.h"
#include "run/context.h"

namespace kelpie {

static_assert(Build::kWorkCapacity * work_record::kRecordSize == Build::kWorkBufferBytes,
              "WorkCapacity records fill the WorkBuffer");

constexpr const char* kWorkFileName = "NLINDEX.FOO";

struct WorkStore {
  uint8_t* WorkBuffer = nullptr;  // WorkCapacity records (block 4 of the working memory)
  int32_t WorkCount = 0;          // records buffered, not yet written
  int32_t WorkPosition = -1;      // the record the file stands at; -1 none
  FileHandle file = kNoFile;      // NLINDEX.FOO
  // kelpieos2: every record, read back once into the name pass's area
  // where the pool holds them all (KeepWorkRecords); ReadWork then copies
  // from here and the file is not read again.
  const uint8_t* kept = nullptr;
  int32_t kept_count = 0;
};

// Creates (or truncates) the work file in the current directory.
void CreateWorkFile(RunContext& run, WorkStore& work);
// Stores one record in the WorkBuffer; writes the buffer out when full.
void AppendWork(RunContext& run, WorkStore& work, uint8_t nodelist, uint16_t zone, uint16_t net,
                uint16_t node, uint8_t rest_length, int32_t rest_offset, const uint8_t* name);
// Writes the buffered records; a failed write ends the run with exit code 3.
void FlushWork(RunContext& run, WorkStore& work);
// The same as AppendWork for a name given as a whole record's name room
// (length at most 25, zeros after the name), encoded in place.
inline void AppendWorkRoom(RunContext& run, WorkStore& work, uint8_t nodelist, uint16_t zone,
                           uint16_t net, uint16_t node, uint8_t rest_length, int32_t rest_offset,
                           const uint8_t* room) {
  EncodeWorkRecordFromRoom(work.WorkBuffer + work.WorkCount * work_record::kRecordSize, nodelist,
                           zone, net, node, rest_length, rest_offset, room);
  if (++work.WorkCount == Build::kWorkCapacity) FlushWork(run, work);
}
// Reads records position .. position + count - 1 into destination, seeking
// only when position is not where the last read ended; from the kept
// records when there are any.
void ReadWork(RunContext& run, WorkStore& work, int32_t position, int32_t count,
              uint8_t* destination);

}  // namespace kelpie
