// Bytes of a file as messages and JSON show them: every control byte
// escaped, the bytes above 0x7F kept or escaped as the caller chose.
#include <string>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kelpie {
namespace {

TEST(Escaped, ControlBytesAlwaysAndHighBytesOnlyWhenAsked) {
  struct Case {
    std::string text, kept, c1_escaped, escaped;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"NL\\NODELIST.362 ~!", "NL\\NODELIST.362 ~!", "NL\\NODELIST.362 ~!", "NL\\NODELIST.362 ~!"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b", "a\\x00b"},
      {"\t\r\n\x1b\x1f", "\\x09\\x0D\\x0A\\x1B\\x1F", "\\x09\\x0D\\x0A\\x1B\\x1F",
       "\\x09\\x0D\\x0A\\x1B\\x1F"},
      {"\x7f", "\\x7F", "\\x7F", "\\x7F"},
      // 0x80 to 0x9F are the C1 controls of a Latin-1 terminal (0x9B is
      // CSI); 0xA0 and up stay in a message.
      {"\x80Z\x9b\x9f\xa0\xe9\xff", "\x80Z\x9b\x9f\xa0\xe9\xff", "\\x80Z\\x9B\\x9F\xa0\xe9\xff",
       "\\x80Z\\x9B\\x9F\\xA0\\xE9\\xFF"},
      // A UTF-8 C1 control (U+009B) is left broken.
      {"\xc2\x9b[2J", "\xc2\x9b[2J", "\xc2\\x9B[2J", "\\xC2\\x9B[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    EXPECT_EQ(text::Escaped(c.text, text::HighBytes::kKept), c.kept);
    EXPECT_EQ(text::Escaped(c.text, text::HighBytes::kC1Escaped), c.c1_escaped);
    EXPECT_EQ(text::Escaped(c.text, text::HighBytes::kEscaped), c.escaped);
    // Escaping again changes nothing.
    EXPECT_EQ(text::Escaped(c.c1_escaped, text::HighBytes::kC1Escaped), c.c1_escaped);
  }
  // Appending keeps what is there.
  std::string out = "name ";
  text::AppendEscaped("\x01", text::HighBytes::kKept, &out);
  EXPECT_EQ(out, "name \\x01");
}

TEST(JsonString, QuotesAndEscapesToPlainAscii) {
  EXPECT_EQ(text::JsonString(""), "\"\"");
  EXPECT_EQ(text::JsonString("Joe \"Bloggs\" C:\\BBS"), "\"Joe \\\"Bloggs\\\" C:\\\\BBS\"");
  EXPECT_EQ(text::JsonString(std::string("\0\x1f\x7f", 3)), "\"\\u0000\\u001f\\u007f\"");
  // Above 0x7F: the byte's own value by default, or what the charset maps it to
  // (all four hex digits, lower case). Control bytes and 0x7F are never mapped.
  EXPECT_EQ(text::JsonString("\x80\xff"), "\"\\u0080\\u00ff\"");
  std::string out;
  text::AppendJsonString("\x01\x7f\x80\xb0", [](uint8_t byte) { return 0x2500u + byte; }, &out);
  EXPECT_EQ(out, "\"\\u0001\\u007f\\u2580\\u25b0\"");
}

}  // namespace
}  // namespace kelpie
