// Fuzzes the two orders kelpieview --check walks: SortByLine (a radix sort
// on the line key, then each line's entries by node) must give exactly the
// order SortByLineByComparing gives, and the counted sort name of a rest
// (and the name record made from it) must be the one SortNameOfRest and
// MakeNameRecord give.
//
// Input: byte 0 says where the name section begins (its value times the
// entry count, over 256); the bytes after it are taken 12 at a time, each an
// entry as it stands in the file. Byte 1 of the input, when bit 0 of byte 0
// is set, masks the RestOffset of every entry to its low byte, so that many
// entries share a line and the order within a line is tried too. The
// bytes after byte 1 (up to 255) are also a rest of line, with the first
// entry (or none) as its entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/work_record.h"
#include "fuzz/fuzz_util.h"
#include "view/line_order.h"

using kelpie::fuzz::Require;

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t n = (size - 2) / 12;
  std::vector<kelpie::EntryBytes> entries(n);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(entries[i].data(), data + 2 + 12 * i, 12);
    if (data[0] & 1) {
      uint8_t* offset = entries[i].data() + kelpie::work_record::kRestOffset;
      offset[0] &= data[1];
      offset[1] = offset[2] = offset[3] = 0;
    }
  }
  const int64_t node_count = static_cast<int64_t>(n * data[0] / 256);
  std::vector<uint32_t> exact, fast;
  kelpie::view::SortByLineByComparing(entries, node_count, exact);
  kelpie::view::SortByLine(entries, node_count, fast);
  Require(exact == fast, "the radix sort orders the entries as the comparing sort does");

  const size_t rest_length = std::min<size_t>(size - 2, 255);
  const std::string rest(reinterpret_cast<const char*>(data + 2), rest_length);
  const std::string name = kelpie::view::SortNameOfRest(rest);
  uint8_t counted[1 + kelpie::work_record::kSysopNameMax];
  kelpie::view::SortNameOfRestCounted(data + 2, rest_length, counted);
  Require(counted[0] == name.size() && std::memcmp(counted + 1, name.data(), name.size()) == 0,
          "the counted sort name is SortNameOfRest's");
  for (size_t k = 1 + name.size(); k < sizeof counted; ++k) {
    Require(counted[k] == 0, "the counted sort name ends in zeros");
  }
  kelpie::view::Entry entry;
  if (n > 0) entry = kelpie::view::DecodeEntry(entries[0].data(), node_count == 0);
  uint8_t by_string[kelpie::work_record::kRecordSize], by_counted[kelpie::work_record::kRecordSize];
  kelpie::view::MakeNameRecord(entry, name, by_string);
  kelpie::view::MakeNameRecordCounted(entry, counted, by_counted);
  Require(std::memcmp(by_string, by_counted, sizeof by_string) == 0,
          "the name record from the counted name is MakeNameRecord's");
  return 0;
}
