// The letter chain and the letter counts.
#include "driver/failures.h"
#include "driver/run.h"
#include "store/store.h"

namespace kelpie {

namespace {

constexpr int32_t kLetters = Build::kLettersPerBlock;

// The link after a block's letters holds the number of the next block.
uint8_t* FollowLink(const LetterChain& chain, const uint8_t* block) {
  return chain.blocks[static_cast<uint32_t>(GetI32(block + kLetters))];
}

}  // namespace

void StartLetterChain(Run& run, uint8_t* first_block) {
  LetterChain& chain = run.chain;
  for (uint32_t& count : chain.counts) count = 0;
  chain.blocks.assign(1, first_block);
  chain.append_block = first_block;
  RewindChain(chain);
}

void AppendLetter(Run& run, uint8_t letter) {
  LetterChain& chain = run.chain;
  int32_t& total = run.compile.node_total;
  chain.counts[letter] += 1;
  chain.append_block[total % kLetters] = letter;
  total += 1;
  if (total % kLetters != 0) return;

  // The block is full: the next one exists before the next letter comes.
  if (MemoryShort(run, Build::kChainBlockBytes)) {
    CompileState& compile = run.compile;
    if (compile.nodelist_file != kNoFile) {
      Check(run, run.os.Close(compile.nodelist_file), "closing", compile.NodelistName);
      compile.nodelist_file = kNoFile;
    }
    AbortRun(run, 1);
  }
  uint8_t* block = Reserve(run, Build::kChainBlockBytes);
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
