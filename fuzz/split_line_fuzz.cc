// Fuzzes the line splitter: SplitLine and ParseNumber on any line.
//
// Input: byte 0 is the RestLength an earlier line left behind; the bytes
// after it are the line (at most 255 are used, as the line reader keeps).
//
// The fields must be exactly those that line_model.h works out from the
// line's commas, and whatever the line:
// - every field length is at most 127, and a field holds the first
//   min(length, 127) bytes of its stretch of the line, in order, with a-z
//   upper-cased and, in the sysop name only, '_' as a blank;
// - the sysop name is never set on a rejected line;
// - line_rejected is 0 or 1; RestLength is at most L, except that a line
//   rejected before its number's comma leaves the earlier one as it was;
// - the line itself is not changed, and nothing is written outside the
//   fields (the struct sits alone in a heap block of its size, for ASan);
// - ParseNumber gives the number's decimal value modulo 2^16 (kelpie's
//   width) when it is all digits, 0 otherwise and when it is empty;
// - SplitLineKeys, the compile's one-pass split, reading the same bytes
//   where they lie (in a heap block of exactly the line's length, so a read
//   past the line is caught), agrees byte for byte: rejected as SplitLine,
//   and on an accepted line the keyword Classify gives, ParseNumber's value,
//   RestLength and the first 25 characters of the sysop name, zero-filled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "builds/build.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/line_model.h"
#include "nodelist/split_line.h"
#include "tests/reference_split_line.h"

namespace {

using kelpie::LineFields;
using kelpie::fuzz::Require;

std::string FieldOf(const uint8_t* field) {
  return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static_assert(sizeof(kelpie::Build::Number) == 2, "this target checks 16-bit numbers");
  if (size < 1) return -1;
  const uint8_t previous_rest = data[0];
  const int length = size - 1 > static_cast<size_t>(kelpie::kLineMax) ? kelpie::kLineMax
                                                                      : static_cast<int>(size - 1);

  // Alone in a block of exactly its size, so a write past it is caught.
  std::unique_ptr<LineFields> fields(new LineFields);
  // The field rooms hold what earlier lines left there.
  std::memset(fields->keyword, 0xA5, sizeof fields->keyword);
  std::memset(fields->number_text, 0x5A, sizeof fields->number_text);
  std::memset(fields->sysop_name, 0xC3, sizeof fields->sysop_name);
  fields->rest_length = previous_rest;
  fields->line_rejected = 0xEE;
  fields->CurrentLine[0] = static_cast<uint8_t>(length);
  std::memcpy(fields->CurrentLine + 1, data + 1, static_cast<size_t>(length));
  uint8_t line_before[kelpie::kLineMax + 1];
  std::memcpy(line_before, fields->CurrentLine, sizeof line_before);

  kelpie::SplitLine(*fields);
  const uint32_t number = kelpie::ParseNumber(*fields);

  const uint8_t* line = fields->CurrentLine + 1;
  Require(std::memcmp(line_before, fields->CurrentLine, sizeof line_before) == 0,
          "SplitLine changed the line");
  Require(fields->line_rejected == 0 || fields->line_rejected == 1, "line_rejected is 0 or 1");
  Require(fields->keyword[0] <= kelpie::kFieldMax, "keyword length <= 127");
  Require(fields->number_text[0] <= kelpie::kFieldMax, "number length <= 127");
  Require(fields->sysop_name[0] <= kelpie::kFieldMax, "sysop length <= 127");
  Require(fields->rest_length <= length || fields->rest_length == previous_rest,
          "rest_length <= line length, or the earlier line's");
  Require(fields->line_rejected == 0 || fields->sysop_name[0] == 0,
          "no sysop name on a rejected line");

  using kelpie::fuzz::ModelField;
  const kelpie::fuzz::LineModel m = kelpie::fuzz::ModelLine(line, length);
  Require(fields->line_rejected == (m.rejected ? 1 : 0), "accepted exactly as modelled");
  Require(FieldOf(fields->keyword) == ModelField(line, m.keyword_from, m.keyword_to, false),
          "keyword as modelled");
  const std::string number_text = ModelField(line, m.number_from, m.number_to, false);
  Require(FieldOf(fields->number_text) == number_text, "number text as modelled");
  Require(FieldOf(fields->sysop_name) == ModelField(line, m.sysop_from, m.sysop_to, true),
          "sysop name as modelled");
  if (m.rest_length < 0) {
    Require(fields->rest_length == previous_rest, "rest_length left as the earlier line set it");
  } else {
    Require(fields->rest_length == m.rest_length, "rest_length counts what follows the number");
  }
  Require(number == kelpie::fuzz::ModelNumber(number_text) % 65536u, "ParseNumber's value");

  std::unique_ptr<uint8_t[]> alone(new uint8_t[length > 0 ? length : 1]);
  std::memcpy(alone.get(), data + 1, static_cast<size_t>(length));
  kelpie::LineKeys keys;
  keys.rest_length = previous_rest;
  std::memset(keys.name, 0x3C, sizeof keys.name);
  kelpie::SplitLineKeys(alone.get(), length, keys);
  Require(keys.rejected == fields->line_rejected, "SplitLineKeys rejects as SplitLine");
  if (!fields->line_rejected) {
    Require(keys.keyword == kelpie::Classify(fields->keyword), "SplitLineKeys's keyword");
    Require(keys.number == number, "SplitLineKeys's number");
    Require(keys.rest_length == fields->rest_length, "SplitLineKeys's RestLength");
    uint8_t name[1 + kelpie::kKeptNameMax] = {};
    name[0] =
        fields->sysop_name[0] < kelpie::kKeptNameMax ? fields->sysop_name[0] : kelpie::kKeptNameMax;
    std::memcpy(name + 1, fields->sysop_name + 1, name[0]);
    Require(std::memcmp(keys.name, name, sizeof name) == 0, "SplitLineKeys's name room");
  }
  return 0;
}
