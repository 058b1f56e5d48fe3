// The letter chain and the letter counts.
#include "store/letter_chain.h"

#include "format/bytes.h"
#include "run/end.h"

namespace kelpie {

namespace {

constexpr int32_t kLetters = kLettersPerBlock;

// The link after a block's letters holds the number of the next block.
uint8_t* FollowLink(const LetterChain& chain, const uint8_t* block) {
  return chain.blocks[static_cast<uint32_t>(GetI32(block + kLetters))];
}

}  // namespace

void StartLetterChain(LetterChain& chain, uint8_t* first_block) {
  for (uint32_t& count : chain.LetterCounts) count = 0;
  chain.blocks.assign(1, first_block);
  chain.append_block = first_block;
  RewindChain(chain);
}

void AppendLetter(RunContext& run, LetterChain& chain, int32_t& NodeTotal, uint8_t letter) {
  int32_t& total = NodeTotal;
  chain.LetterCounts[letter] += 1;
  chain.append_block[total % kLetters] = letter;
  total += 1;
  if (total % kLetters != 0) return;

  // The block is full: the next one exists before the next letter comes.
  // The message comes first, then the nodelist being read is closed.
  if (MemoryShort(run, kChainBlockBytes)) AbortRun(run, 1);
  uint8_t* block = Reserve(run, kChainBlockBytes);
  PutI32(chain.append_block + kLetters, static_cast<int32_t>(chain.blocks.size()));
  chain.blocks.push_back(block);
  chain.append_block = block;
}

void RewindChain(LetterChain& chain) {
  chain.walk_ordinal = 0;
  chain.walk_block = chain.blocks.empty() ? nullptr : chain.blocks[0];
}

void AdvanceChain(LetterChain& chain) {
  chain.walk_ordinal += 1;
  if (chain.walk_ordinal % kLetters == 0) chain.walk_block = FollowLink(chain, chain.walk_block);
}

}  // namespace kelpie
