// Bytes of a file as messages and JSON show them: every control byte
// escaped, the bytes above 0x7F kept or escaped as the caller chose.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_writer.h"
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
  text::AppendJsonString(
      "\x01\x7f\x80\xb0", [](uint8_t byte) { return 0x2500u + byte; }, &out);
  EXPECT_EQ(out, "\"\\u0001\\u007f\\u2580\\u25b0\"");
}

// The writer puts a comma between the values of an object or array, none
// after a key, none at the start of a container, whatever nests in it.
TEST(JsonWriter, CommasFallBetweenValuesAtEveryDepth) {
  using Build = void (*)(text::JsonWriter & j);
  struct Case {
    const char* what;
    Build build;
    const char* json;
  } cases[] = {
      {"empty containers",
       [](text::JsonWriter& j) {
         j.Open('{').Key("a").Open('[').Close(']').Key("b").Open('{').Close('}').Close('}');
       },
       "{\"a\":[],\"b\":{}}"},
      {"plain values",
       [](text::JsonWriter& j) {
         j.Open('[').Number(-5).Bool(true).Bool(false).Null().String("x").Close(']');
       },
       "[-5,true,false,null,\"x\"]"},
      {"objects in an array",
       [](text::JsonWriter& j) {
         j.Open('[')
             .Open('{')
             .Key("n")
             .Number(1)
             .Close('}')
             .Open('{')
             .Key("n")
             .Number(2)
             .Close('}')
             .Close(']');
       },
       "[{\"n\":1},{\"n\":2}]"},
      {"a value after a nested one",
       [](text::JsonWriter& j) {
         j.Open('{').Key("a").Open('[').Open('[').Close(']').Close(']').Key("b").Number(0).Close(
             '}');
       },
       "{\"a\":[[]],\"b\":0}"},
      {"written text as one value",
       [](text::JsonWriter& j) {
         j.Open('{')
             .Key("a")
             .Written("[1,2]")
             .Key("b")
             .Open('[')
             .Written("3,4")
             .Number(5)
             .Close(']')
             .Close('}');
       },
       "{\"a\":[1,2],\"b\":[3,4,5]}"},
      {"a value at the top", [](text::JsonWriter& j) { j.Number(7); }, "7"},
  };
  for (const Case& c : cases) {
    text::JsonWriter j;
    c.build(j);
    EXPECT_EQ(j.Text(), c.json) << c.what;
    EXPECT_EQ(j.Line(), std::string(c.json) + "\n") << c.what;
    EXPECT_EQ(j.Take(), c.json) << c.what;
    EXPECT_EQ(j.Text(), "") << c.what;
    j.Open('[').Number(1).Close(']');  // as good as new after Take
    EXPECT_EQ(j.Text(), "[1]") << c.what;
  }
}

// Strings and keys alike are quoted and escaped, their high bytes as the
// writer's code points give them.
TEST(JsonWriter, StringsAndKeysTakeTheCodePoints) {
  text::JsonWriter latin1;
  latin1.Open('{').Key("k\xe9y").String("a\"b\x01\xe9").Close('}');
  EXPECT_EQ(latin1.Text(), "{\"k\\u00e9y\":\"a\\\"b\\u0001\\u00e9\"}");
  text::JsonWriter boxes([](uint8_t byte) { return 0x2500u + byte; });
  boxes.Open('[').String("\xb0\x7f").Close(']');
  EXPECT_EQ(boxes.Text(), "[\"\\u25b0\\u007f\"]");
}

}  // namespace
}  // namespace kelpie
