// Fuzzes the name pass's fast sort against its exact one: SortLetterGroup
// must leave a letter group in exactly the order SortNames gives it, and
// its own order must stand exactly when no two keys are equal.
//
// Input: byte 0 picks the shape (bits 0-1: how many name characters, 1 to 4
// or up to 25; bits 2-3: how many nets and nodes, 1 to 3 or any; bit 4:
// names run to their 25-byte room); the bytes after it are taken 4 at a time,
// one record each: a name seed, nodelist, net and node seeds. Few
// characters and few nets give many equal keys, duplicated nets and
// duplicated node numbers; the nodelist and the record's place (its offset)
// tell equal keys apart in the bytes.
//
// Both sorts run on the same group, laid out as the pass loads it (kelpie's
// pointers shuffled, as earlier groups leave them), and the records must
// come out in the same order, byte for byte, with the same prefixes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builds/build.h"
#include "format/name_key.h"
#include "format/work_record.h"
#include "fuzz/fuzz_util.h"
#include "passes/name_pass.h"

namespace {

using kelpie::NameRef;
using kelpie::NameState;
using kelpie::fuzz::Require;
namespace nr = kelpie::work_record;

struct Group {
  std::vector<uint8_t> area;
  NameState names;
};

template <typename Ref>
uint64_t HeadOf(const Ref& ref) {
  if constexpr (requires { ref.head; }) {
    return ref.head;
  } else {
    return 0;
  }
}

void Lay(Group& g, const uint8_t* data, size_t size) {
  const uint8_t shape = data[0];
  const int letters = (shape & 3) == 3 ? 26 : 1 + (shape & 3);
  const int numbers = ((shape >> 2) & 3) == 3 ? 65536 : 1 + ((shape >> 2) & 3);
  const bool full = shape & 16;
  const int32_t n = static_cast<int32_t>((size - 1) / 4);
  g.area.assign(static_cast<size_t>(n) * nr::kRecordSize, 0);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* in = data + 1 + k * 4;
    std::minstd_rand rng(in[0] + 1u);
    uint8_t name[1 + nr::kSysopNameMax] = {};
    name[0] = static_cast<uint8_t>(full ? nr::kSysopNameMax - in[0] % 2 : in[0] % 5);
    for (int c = 1; c <= name[0]; ++c) name[c] = static_cast<uint8_t>('A' + rng() % letters);
    const uint16_t net = static_cast<uint16_t>((in[2] * 257u) % numbers);
    const uint16_t node = static_cast<uint16_t>((in[3] * 263u) % numbers);
    kelpie::EncodeWorkRecord(g.area.data() + k * nr::kRecordSize,
                             static_cast<uint8_t>(1 + in[1] % 4),
                             static_cast<uint16_t>(1 + in[1] / 128), net, node, in[1], k, name);
  }
  g.names.pointer_room.assign(static_cast<size_t>(n) + 1, NameRef{});
  g.names.NamePointers = g.names.pointer_room.data();
  g.names.RecordArea = g.area.data();
  // kelpie's sort scratch, as the pass holds it.
  if (!kelpie::Build::kNameRecordsInOneArea)
    g.names.sort_scratch.assign(static_cast<size_t>(kelpie::kNameSortScratch), 0);
  std::vector<int32_t> place(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) place[k] = k;
  if (!kelpie::Build::kNameRecordsInOneArea) {
    std::minstd_rand rng(static_cast<uint32_t>(size) * 31u + shape);
    for (int32_t k = n - 1; k > 0; --k) std::swap(place[k], place[rng() % (k + 1)]);
  }
  for (int32_t k = 0; k < n; ++k)
    g.names.NamePointers[k + 1].record = g.area.data() + place[k] * nr::kRecordSize;
  kelpie::SetNamePrefixes(g.names, n);
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Group exact, fast;
  Lay(exact, data, size);
  Lay(fast, data, size);
  const int32_t n = static_cast<int32_t>((size - 1) / 4);
  if (n > 0) kelpie::SortNames(exact.names, 1, n);
  const bool stood = kelpie::SortLetterGroup(fast.names, n);
  bool equal_pair = false;
  for (int32_t k = 2; k <= n && !equal_pair; ++k) {
    equal_pair = !kelpie::NameKeyLess(exact.names.NamePointers[k - 1].record,
                                      exact.names.NamePointers[k].record);
  }
  // The fast sort checks its own order, so one that misplaced distinct
  // keys would still end right, by the exact sort: it must stand exactly
  // when no two keys are equal.
  Require(stood == !equal_pair, "the fast order stands exactly when every key is distinct");
  for (int32_t k = 1; k <= n; ++k) {
    Require(std::memcmp(exact.names.NamePointers[k].record, fast.names.NamePointers[k].record,
                        nr::kRecordSize) == 0,
            "the fast sort puts the records as the exact sort does");
    Require(HeadOf(exact.names.NamePointers[k]) == HeadOf(fast.names.NamePointers[k]),
            "each pointer keeps its record's prefix");
  }
  return 0;
}
