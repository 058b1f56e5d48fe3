// Fuzzes the node pass's keyed sort against its exact one: SortNetNodes
// must leave a net in exactly the order SortNodes gives it.
//
// Input: byte 0 picks how many values the node numbers are drawn from (bits
// 0-1: 2, 16, 256 or any) and byte 1 where in the WorkBuffer the net starts;
// the bytes after them are taken 2 at a time, one record each: its node
// number. Few values give many equal numbers; the record's place (its
// RestOffset) tells equal numbers apart in the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builds/build.h"
#include "format/work_record.h"
#include "fuzz/fuzz_util.h"
#include "passes/node_pass.h"

namespace {

using kelpie::fuzz::Require;
namespace nr = kelpie::work_record;

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kSpreads[] = {2, 16, 256, 65536};
  const uint32_t spread = kSpreads[data[0] & 3];
  const int32_t capacity = kelpie::Build::kWorkCapacity;
  const int32_t count = static_cast<int32_t>(std::min<size_t>((size - 2) / 2, capacity));
  if (count < 1) return 0;
  const int32_t start = data[1] % (capacity - count + 1);
  std::vector<uint8_t> laid(static_cast<size_t>(kelpie::Build::kWorkBufferBytes), 0xEE);
  const uint8_t name[] = {1, 'N'};
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t node = static_cast<uint16_t>((data[2 + 2 * k] | data[3 + 2 * k] << 8) % spread);
    kelpie::EncodeWorkRecord(laid.data() + (start + k) * nr::kRecordSize, 1, 1, 1, node, 0, k,
                             name);
  }
  std::vector<uint8_t> keyed = laid, exact = laid;
  kelpie::WorkStore work;
  work.WorkBuffer = keyed.data();
  kelpie::SortNetNodes(work, start, start + count - 1);
  work.WorkBuffer = exact.data();
  kelpie::SortNodes(work, start, start + count - 1);
  Require(keyed == exact, "the keyed sort leaves the WorkBuffer as the exact sort does");
  return 0;
}
