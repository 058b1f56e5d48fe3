// Reading a text file line by line through a buffer of kTextBufferBytes,
// counting every byte really read, so that a line's offset in the file is
// exact whatever its line end (CR LF, CR, LF, LF CR) and however long it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "run/context.h"

namespace kelpie {

struct TextReader {
  uint8_t* buffer = nullptr;             // kTextBufferBytes (block 2 in a compile)
  uint32_t capacity = kTextBufferBytes;  // the bytes of buffer one read fills
  uint32_t filled = 0;
  uint32_t position = 0;
  bool at_end = false;  // the file has delivered its last byte
};

// Reads one line of file. A line that ends inside the buffered bytes is
// left where it lies, and *line points at it there (*length at most 255 of
// its characters); any other line is copied across reads into spare
// (kLineMax + 1 bytes, length-prefixed) and *line points past spare's
// length byte. Returns the bytes consumed: the line, anything past its
// 255th character, and its line end; a Ctrl-Z is never passed over. *line
// stays valid until the next read; name is what a failed read reports.
uint32_t NextLine(RunContext& run, TextReader& reader, FileHandle file, const std::string& name,
                  uint8_t* spare, const uint8_t** line, uint32_t* length);
// True when no byte is left or the next one is a Ctrl-Z.
bool AtEndOfText(RunContext& run, TextReader& reader, FileHandle file, const std::string& name);

}  // namespace kelpie
