// The letter chain and the letter counts.
#include "store/letter_chain.h"

#include "format/bytes.h"
#include "run/end.h"

namespace kelpie {

namespace {

constexpr int32_t kLetters = kLettersPerBlock;

}  // namespace

void StartLetterChain(LetterChain& chain, uint8_t* first_block) {
  for (uint32_t& count : chain.LetterCounts) count = 0;
  chain.blocks.assign(1, first_block);
  chain.append_block = first_block;
}

void AddLetterBlock(RunContext& run, LetterChain& chain) {
  // The next block exists before the next letter comes. The message comes
  // first, then the nodelist being read is closed.
  if (MemoryShort(run, kChainBlockBytes)) AbortRun(run, kExitNoMemory);
  uint8_t* block = Reserve(run, kChainBlockBytes);
  PutI32(chain.append_block + kLetters, static_cast<int32_t>(chain.blocks.size()));
  chain.blocks.push_back(block);
  chain.append_block = block;
}

}  // namespace kelpie
