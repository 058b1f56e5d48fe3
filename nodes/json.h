// JSON as kelpieview and kelpieweb write it: a text built up in order, and
// the objects of an index's summary and of a node found.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/charset.h"
#include "nodes/index_view.h"
#include "nodes/lookup.h"
#include "platform/json_writer.h"

namespace kelpie::view {

// JSON as the one writer writes it, a byte above 0x7F of a string as the
// \u escape of its code point in the charset.
class Json : public text::JsonWriter {
 public:
  explicit Json(Charset charset = Charset::kCp437) : JsonWriter(CodePointsOf(charset)) {}
};

// The summary object of an open, usable index: its length, its table (each
// nodelist's file, and whether it is there), its sections. The index is
// named as it was opened, or as shown_name.
void SummaryJson(Json& j, IndexView& index);
void SummaryJson(Json& j, IndexView& index, const std::string& shown_name);
// The object of a node found: address, where its entry points and the
// fields of its line.
void NodeJson(Json& j, IndexView& index, const FoundNode& found);
// The same object's fields alone, for a writer that adds more.
void NodeFieldsJson(Json& j, IndexView& index, const FoundNode& found);

}  // namespace kelpie::view
