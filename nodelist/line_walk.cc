// Cutting a line into its fields.
#include "nodelist/line_walk.h"

namespace kelpie {

LineFieldCut CutLineFields(std::string_view line) {
  LineFieldCut cut;
  size_t at = 0;
  // The first seven fields end at their commas; the flags run to the end.
  while (cut.count + 1 < kLineFieldCount) {
    const size_t comma = line.find(',', at);
    if (comma == std::string_view::npos) break;
    cut.field[cut.count++] = line.substr(at, comma - at);
    at = comma + 1;
  }
  cut.field[cut.count++] = line.substr(at);
  return cut;
}

}  // namespace kelpie
