// The one writer of JSON text: objects, arrays, keys and plain values, in
// the order they are given, with the commas between them. Strings are
// bytes of nodelists and other files, not UTF-8: a byte above 0x7F is
// written as the \u escape of the code point code_point gives it, a control
// byte as the \u escape of its value, so the text is plain ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

namespace kelpie::text {

class JsonWriter {
 public:
  using CodePointOf = uint32_t (*)(uint8_t byte);
  explicit JsonWriter(CodePointOf code_point = Latin1) : code_point_(code_point) {}
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  JsonWriter& Key(const char* key);
  JsonWriter& String(const std::string& text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Text another writer wrote (a value, or values with their commas), put
  // in where one value goes.
  JsonWriter& Written(const std::string& json);
  const std::string& Text() const { return out_; }
  std::string Line() const { return out_ + "\n"; }
  // The text, the writer left empty.
  std::string Take();

 private:
  void Separate();
  void Quote(const std::string& text);

  CodePointOf code_point_;
  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace kelpie::text
