// JSON text in order, with its commas.
#include "platform/json_writer.h"

#include <utility>

namespace kelpie::text {

// first_ has one entry per open bracket, true until something is written inside it. Separate comes
// before the push, so it puts the comma in the parent.
JsonWriter& JsonWriter::Open(char bracket) {
  Separate();
  out_ += bracket;
  first_.push_back(true);
  return *this;
}

// Needs an earlier Open without its Close: pop_back on an empty vector is undefined.
JsonWriter& JsonWriter::Close(char bracket) {
  out_ += bracket;
  first_.pop_back();
  return *this;
}

// after_key_ stops the next Separate from putting a comma between the colon and the value.
JsonWriter& JsonWriter::Key(const char* key) {
  Separate();
  Quote(key);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::string& text) {
  Separate();
  Quote(text);
  return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
  Separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Written(const std::string& json) {
  Separate();
  out_ += json;
  return *this;
}

std::string JsonWriter::Take() {
  std::string text = std::move(out_);
  out_.clear();
  first_.clear();
  after_key_ = false;
  return text;
}

// In "[", 1 clears the flag without a comma and 2 then gets one: "[1,2". Outside brackets no comma
// is written.
void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::Quote(const std::string& text) { AppendJsonString(text, code_point_, &out_); }

}  // namespace kelpie::text
