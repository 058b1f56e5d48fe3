// Bytes in and out, and the lines of a list through fixed buffers.
#include "files/lines.h"

#include <algorithm>
#include <cstring>

namespace kelpie::nodediff {

// Streams bytes between strings or files and the lines of a list. LineReader::Next cuts lines from
// a buffer that Fill tops up from the source, while ListWriter collects lines in its own buffer
// and passes it to the CRC and the sink as it fills. Finish must be the writer's last call, since
// until then the tail of the list may still be in the buffer.
int StringSource::Read(void* buffer, uint32_t size, uint32_t* got) {
  size_t count = std::min<size_t>(size, bytes_.size() - at_);
  std::memcpy(buffer, bytes_.data() + at_, count);
  at_ += count;
  *got = static_cast<uint32_t>(count);
  return kOk;
}

int StringSink::Write(const void* bytes, uint32_t size) {
  bytes_.append(static_cast<const char*>(bytes), size);
  return kOk;
}

int FileSource::Read(void* buffer, uint32_t size, uint32_t* got) {
  return os_.Read(file_, buffer, size, got);
}

int FileSink::Write(const void* bytes, uint32_t size) { return os_.Write(file_, bytes, size); }

LineReader::LineReader(ByteSource& source, size_t buffer_size)
    : source_(source), buffer_(std::max<size_t>(buffer_size, 16)) {}

int LineReader::Fill() {
  // The unread bytes move to the front, so that the read below has all the remaining space behind
  // them.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  uint32_t got = 0;
  int error =
      source_.Read(buffer_.data() + end_, static_cast<uint32_t>(buffer_.size() - end_), &got);
  if (error != kOk) return error;
  const char* ctrl_z = static_cast<const char*>(std::memchr(buffer_.data() + end_, kCtrlZ, got));
  if (ctrl_z != nullptr) {
    // The Ctrl-Z and what follows it are cut off here, and at_end_ keeps Next from reading past
    // it.
    got = static_cast<uint32_t>(ctrl_z - (buffer_.data() + end_));
    at_end_ = true;
  }
  if (got == 0) at_end_ = true;
  end_ += got;
  return kOk;
}

int LineReader::Next(std::string* line, bool* got) {
  line->clear();
  *got = false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (lf != nullptr) {
      line->append(start, static_cast<size_t>(lf - start));
      begin_ += static_cast<size_t>(lf - start) + 1;
      break;
    }
    if (at_end_) {
      // A line that just filled the buffer has already moved to the string, so an empty buffer
      // alone does not mean that nothing is left.
      if (begin_ == end_ && line->empty()) return kOk;  // nothing left
      line->append(start, end_ - begin_);
      begin_ = end_;
      break;
    }
    // No line end in the buffer: keep what there is and read on. A line
    // longer than the buffer is gathered in the string.
    if (begin_ == 0 && end_ == buffer_.size()) {
      // Without this, Fill would ask for 0 bytes, get 0 and take that for the end of the source.
      line->append(start, end_);
      begin_ = end_ = 0;
    }
    int error = Fill();
    if (error != kOk) return error;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  ++lines_read_;
  *got = true;
  return kOk;
}

ListWriter::ListWriter(ByteSink& sink, size_t buffer_size)
    : sink_(sink), buffer_(std::max<size_t>(buffer_size, 16)) {}

int ListWriter::Flush() {
  if (used_ == 0) return kOk;
  // The CRC advances only on a flush, so crc() covers the whole list only after Finish.
  crc_.Feed(buffer_.data(), used_);
  int error = sink_.Write(buffer_.data(), static_cast<uint32_t>(used_));
  used_ = 0;
  return error;
}

int ListWriter::Put(const char* bytes, size_t size) {
  while (size > 0) {
    if (used_ == buffer_.size()) {
      int error = Flush();
      if (error != kOk) return error;
    }
    // With a 16-byte buffer holding 14, a piece of 5 bytes goes in as 2, then a flush, then 3.
    size_t count = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
    bytes += count;
    size -= count;
  }
  return kOk;
}

int ListWriter::WriteLine(std::string_view line) {
  int error = Put(line.data(), line.size());
  if (error == kOk) error = Put("\r\n", 2);
  if (error == kOk) ++lines_written_;
  return error;
}

int ListWriter::Finish() {
  const char end = kCtrlZ;
  // The Ctrl-Z goes through Put like any byte, so the CRC sees it too and ends there.
  int error = Put(&end, 1);
  if (error == kOk) error = Flush();
  return error;
}

}  // namespace kelpie::nodediff
