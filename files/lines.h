// Bytes in and out (strings or files on a Platform), and a line reader and a
// line writer over them, so that lists of megabytes stream through fixed
// buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/crc.h"
#include "platform/platform.h"

namespace kelpie::nodediff {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes; *got == 0 at the end. 0 or a DOS error.
  virtual int Read(void* buffer, uint32_t size, uint32_t* got) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual int Write(const void* bytes, uint32_t size) = 0;  // 0 or a DOS error
};

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int Read(void* buffer, uint32_t size, uint32_t* got) override;

 private:
  std::string bytes_;
  size_t at_ = 0;
};

class StringSink : public ByteSink {
 public:
  int Write(const void* bytes, uint32_t size) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A file opened on a Platform; the caller opens and closes it.
class FileSource : public ByteSource {
 public:
  FileSource(Platform& os, FileHandle file) : os_(os), file_(file) {}
  int Read(void* buffer, uint32_t size, uint32_t* got) override;

 private:
  Platform& os_;
  FileHandle file_;
};

class FileSink : public ByteSink {
 public:
  FileSink(Platform& os, FileHandle file) : os_(os), file_(file) {}
  int Write(const void* bytes, uint32_t size) override;

 private:
  Platform& os_;
  FileHandle file_;
};

// Lines of a nodelist or nodediff. A line ends at LF; a CR before the LF is
// not part of it, nor is a CR that ends a last line without LF. The first
// Ctrl-Z ends the file, and a last line without LF still counts.
class LineReader {
 public:
  explicit LineReader(ByteSource& source, size_t buffer_size = 64 * 1024);
  // *got is false at the end. 0 or the source's DOS error.
  int Next(std::string* line, bool* got);
  uint32_t lines_read() const { return lines_read_; }

 private:
  int Fill();
  ByteSource& source_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  uint32_t lines_read_ = 0;
};

// Writes a list: each line with CR LF, and one Ctrl-Z at the end, through a
// fixed buffer, keeping its CRC on the way.
class ListWriter {
 public:
  explicit ListWriter(ByteSink& sink, size_t buffer_size = 64 * 1024);
  int WriteLine(std::string_view line);
  int Finish();  // the Ctrl-Z, and the rest of the buffer
  const ListCrc& crc() const { return crc_; }
  uint32_t lines_written() const { return lines_written_; }

 private:
  int Put(const char* bytes, size_t size);
  int Flush();
  ByteSink& sink_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  ListCrc crc_;
  uint32_t lines_written_ = 0;
};

}  // namespace kelpie::nodediff
