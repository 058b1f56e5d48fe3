// The letter chain: one byte per node ordinal, the first byte of its sysop
// name, in blocks of 65516 letters, each block followed by a 4-byte link
// (here the number of the next block); and the LetterCounts beside it.
#pragma once

#include <cstdint>
#include <vector>

#include "run/context.h"

namespace kelpie {

constexpr int32_t kLettersPerBlock = kChainBlockBytes - 4;

struct LetterChain {
  uint32_t LetterCounts[256] = {};
  std::vector<uint8_t*> blocks;  // every ChainBlock, the first one first
  uint8_t* append_block = nullptr;
};

// Hands the chain its first block (block 3 of the working memory).
void StartLetterChain(LetterChain& chain, uint8_t* first_block);
// Follows the full append block with a new one, after a memory test.
void AddLetterBlock(RunContext& run, LetterChain& chain);
// Counts and stores the letter of ordinal NodeTotal and advances NodeTotal;
// a full block is followed at once by a new one, after a memory test.
inline void AppendLetter(RunContext& run, LetterChain& chain, int32_t& NodeTotal, uint8_t letter) {
  chain.LetterCounts[letter] += 1;
  chain.append_block[NodeTotal % kLettersPerBlock] = letter;
  NodeTotal += 1;
  if (NodeTotal % kLettersPerBlock == 0) AddLetterBlock(run, chain);
}

}  // namespace kelpie
