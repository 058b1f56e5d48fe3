// The reference reader: see reference_line_reader.h.
#include "tests/reference_line_reader.h"

#include "run/end.h"

namespace kelpie {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;

// The next byte without taking it; false at the end of the file.
bool Peek(RunContext& run, TextReader& reader, FileHandle file, const std::string& name,
          uint8_t* byte) {
  // Refills only when every buffered byte has been taken. Once a read returns nothing, at_end
  // keeps later calls from reading again.
  if (reader.position == reader.filled) {
    if (reader.at_end) return false;
    uint32_t got = 0;
    StopOnError(run, run.os.Read(file, reader.buffer, kTextBufferBytes, &got), "reading", name);
    reader.position = 0;
    reader.filled = got;
    if (got == 0) {
      reader.at_end = true;
      return false;
    }
  }
  *byte = reader.buffer[reader.position];
  return true;
}

}  // namespace

uint32_t ReadLine(RunContext& run, TextReader& reader, FileHandle file, const std::string& name,
                  uint8_t* line) {
  uint32_t length = 0;
  uint32_t consumed = 0;
  uint8_t byte = 0;
  while (Peek(run, reader, file, name, &byte)) {
    // The Ctrl-Z stays in place, so the next call returns 0, just as at the end of the file; an
    // empty line returns at least 1.
    if (byte == kCtrlZ) break;
    ++reader.position;
    ++consumed;
    if (byte == kLf) break;
    if (byte == kCr) {
      // Peek may refill the buffer here, so a CR LF split across two reads still counts as one
      // line end.
      if (Peek(run, reader, file, name, &byte) && byte == kLf) {
        ++reader.position;
        ++consumed;
      }
      break;
    }
    // Bytes past kLineMax are dropped but already counted in consumed.
    if (length < kLineMax) line[1 + length++] = byte;
  }
  line[0] = static_cast<uint8_t>(length);
  return consumed;
}

}  // namespace kelpie
