// JSON as kelpieview and kelpieweb write it: a text built up in order, and
// the objects of an index's summary and of a node found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/charset.h"
#include "nodes/index_view.h"
#include "nodes/lookup.h"

namespace kelpie::view {

// Objects, arrays, keys and plain values, in the order they are given.
// Strings come from nodelists and are not UTF-8: a byte above 0x7F is
// written as the \u escape of its code point in the charset, a control
// byte as the \u escape of its value, so the text is plain ASCII.
class Json {
 public:
  explicit Json(Charset charset = Charset::kCp437) : charset_(charset) {}
  Json& Open(char bracket);
  Json& Close(char bracket);
  Json& Key(const char* key);
  Json& String(const std::string& text);
  Json& Number(int64_t value);
  Json& Bool(bool value);
  Json& Null();
  const std::string& Text() const { return out_; }
  std::string Line() const { return out_ + "\n"; }

 private:
  void Separate();
  void Quote(const std::string& text);

  Charset charset_;
  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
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
