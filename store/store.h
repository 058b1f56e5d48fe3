// The work store: the work file NLINDEX.FOO of 38-byte node records,
// appended through the WorkBuffer and read back by record number, and the
// letter chain, one byte per node: the first byte of its sysop name.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "builds/build.h"
#include "platform/platform.h"

namespace kelpie {

struct Run;

// NodeRecord, 38 bytes, little-endian, no gaps. Bytes 0 to 11 are exactly
// the node's IndexEntry in NLINDEX.SL2.
//
//   offset size field
//   0      1    nodelist number (1-based place of its table entry)
//   1      2    zone
//   3      2    net
//   5      2    node
//   7      1    RestLength: characters of the line after the number's comma
//   8      4    RestOffset: byte offset of those characters in the nodelist
//   12     26   sysop name: length byte (0..25), then the characters
namespace node_record {
constexpr int kSize = 38;
constexpr int kEntrySize = 12;
constexpr int kNodelist = 0;
constexpr int kZone = 1;
constexpr int kNet = 3;
constexpr int kNode = 5;
constexpr int kRestLength = 7;
constexpr int kRestOffset = 8;
constexpr int kSysopName = 12;
constexpr int kSysopNameMax = 25;
}  // namespace node_record

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
inline void PutI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// One node's fields, decoded (for tests and tools; the passes work on bytes).
struct NodeFields {
  uint8_t nodelist = 0;
  uint16_t zone = 0, net = 0, node = 0;
  uint8_t rest_length = 0;
  int32_t rest_offset = 0;
  uint8_t name_length = 0;
  uint8_t name[node_record::kSysopNameMax] = {};
};

// name: length-prefixed (name[0] the length); kept to its first 25 characters.
void EncodeNodeRecord(uint8_t* record, uint8_t nodelist, uint16_t zone, uint16_t net,
                      uint16_t node, uint8_t rest_length, int32_t rest_offset,
                      const uint8_t* name);
NodeFields DecodeNodeRecord(const uint8_t* record);

struct WorkStore {
  uint8_t* buffer = nullptr;  // the WorkBuffer: WorkCapacity records
  int32_t count = 0;          // WorkCount: records buffered, not yet written
  int32_t position = -1;      // WorkPosition: record the file stands at; -1 none
  FileHandle file = kNoFile;  // NLINDEX.FOO
};

constexpr const char* kWorkFileName = "NLINDEX.FOO";

// Creates (or truncates) the work file in the current directory.
void CreateWorkFile(Run& run);
// Stores one record in the WorkBuffer; writes the buffer out when full.
void AppendWork(Run& run, uint8_t nodelist, uint16_t zone, uint16_t net, uint16_t node,
                uint8_t rest_length, int32_t rest_offset, const uint8_t* name);
// Writes the buffered records; a failed write ends the run with exit code 3.
void FlushWork(Run& run);
// Reads records position .. position + count - 1 into destination, seeking
// only when position is not where the last read ended.
void ReadWork(Run& run, int32_t position, int32_t count, uint8_t* destination);

// The letter chain: the letters of all node ordinals in blocks of 65516,
// each block followed by a 4-byte link, here the number of the next block.
struct LetterChain {
  uint32_t counts[256] = {};   // LetterCounts
  std::vector<uint8_t*> blocks;  // every ChainBlock, the first one first
  uint8_t* append_block = nullptr;
  int32_t walk_ordinal = 0;
  uint8_t* walk_block = nullptr;
};

// Hands the chain its first block (block 3 of the working memory).
void StartLetterChain(Run& run, uint8_t* first_block);
// Counts and stores the letter of ordinal NodeTotal and advances NodeTotal;
// a full block is followed at once by a new one, after a memory test.
void AppendLetter(Run& run, uint8_t letter);
void RewindChain(LetterChain& chain);
inline uint8_t CurrentLetter(const LetterChain& chain) {
  return chain.walk_block[chain.walk_ordinal % Build::kLettersPerBlock];
}
void AdvanceChain(LetterChain& chain);

}  // namespace kelpie
