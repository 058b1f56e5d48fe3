// kelpiediff: brings a FidoNet nodelist up to date from its weekly NODEDIFF
// and checks nodelists' CRCs.
//
// The pieces, from the bottom up:
//   - the CRC-16 of a nodelist (poly 0x1021, initial value 0, not reflected)
//     over the bytes from the start of the second line up to a Ctrl-Z, and
//     the CRC and day number its first line states;
//   - a line reader and a line writer over byte sources and sinks, so that
//     lists of megabytes stream through fixed buffers;
//   - ApplyDiff: one NODEDIFF's An/Cn/Dn commands applied to an old list;
//   - the names NODELIST.nnn / NODEDIFF.nnn and the day order with its wrap
//     at the year's end;
//   - RunKelpieDiff: the program, on a Platform.
// All but the last need no files and are tested on strings.
//
// Exit codes (the program's own numbers avoid the DOS error numbers):
//    0  done: the list was brought up to date, was already up to date, or
//       every list given to --verify verifies
//    1  a CRC does not verify: a list given to --verify, or the list a
//       NODEDIFF makes (which is then not written)
//    7  a NODEDIFF does not fit: its first line is not the current list's
//       first line (a week is missing, or the diff is for another list)
//    9  a Cn or Dn command runs past the end of the old list
//   10  a NODEDIFF is damaged: a line that is not a command, or an An whose
//       lines the file does not hold (a truncated diff)
//   11  a bad command line
//   DOS error number of a failed read, write or other file operation
//       (2 file not found, 3 path not found, 5 access denied, 100 short
//       read, 101 short write / disk full, ...; see platform/platform.h),
//       also 2 when the directory holds no NODELIST.nnn at all, and 87 for
//       a malformed KELPIE_MEMORY.
// Whatever the failure, nothing is left half-written: the new list exists
// under its name complete and verified, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kelpie::nodediff {

enum ExitCode : int {
  kExitOk = 0,
  kExitCrcMismatch = 1,
  kExitDiffMismatch = 7,
  kExitPastEnd = 9,
  kExitBadDiff = 10,
  kExitUsage = 11,
};

constexpr char kCtrlZ = '\x1a';

// ---- CRC

// CRC-16, polynomial 0x1021, not reflected, no final xor; start from 0.
uint16_t Crc16(uint16_t crc, const void* data, size_t size);

// Follows a nodelist's bytes as they come: keeps its first line (without the
// line end) and the CRC of everything after it up to the first Ctrl-Z.
class ListCrc {
 public:
  void Feed(const void* data, size_t size);
  uint16_t crc() const { return crc_; }
  const std::string& first_line() const { return first_line_; }
  bool ended() const { return state_ == State::kEnded; }  // a Ctrl-Z was seen

 private:
  enum class State { kFirstLine, kBody, kEnded };
  State state_ = State::kFirstLine;
  uint16_t crc_ = 0;
  std::string first_line_;
};

// The CRC a first line states: the decimal number (at most five digits, at
// most 65535) after its last colon, blanks around it allowed. False when
// there is none.
bool ParseStatedCrc(std::string_view first_line, uint16_t* crc);

// The number after "Day number" (any case) in a first line, when it is 1 to
// 366; else 0.
int ParseDayNumber(std::string_view first_line);

// "02616": a CRC as the first line writes it.
std::string FormatCrc(uint16_t crc);

// ---- Bytes in and out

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

// ---- Applying a NODEDIFF

// One command line of a diff: 'A', 'C' or 'D' and its count (1 or more;
// blanks after it allowed). False for anything else.
struct Command {
  char op = 0;
  uint32_t count = 0;
};
bool ParseCommand(std::string_view line, Command* command);

struct ApplyResult {
  // kExitOk, kExitDiffMismatch, kExitPastEnd, kExitBadDiff, kExitCrcMismatch,
  // or the DOS error of a failed read or write (source names which).
  int status = kExitOk;
  enum class Source { kNone, kOldList, kDiff, kOutput } failed = Source::kNone;
  uint32_t diff_line = 0;  // the diff line a failure is about (1 = first)
  std::string detail;      // what went wrong, a few words
  uint32_t old_lines = 0;  // old-list lines read so far
  uint32_t new_lines = 0;  // lines of the new list
  std::string first_line;  // the new list's first line
  bool stated = false;     // its first line holds a CRC...
  uint16_t stated_crc = 0;  // ...this one
  uint16_t computed_crc = 0;
};

// Checks that the diff's first line is the old list's first line, applies
// the commands from the old list's first line on, writes the new list to
// out (which gets its Ctrl-Z) and checks the CRC its first line states.
// Old-list lines that no command reaches are left out.
ApplyResult ApplyDiff(LineReader& old_list, LineReader& diff, ListWriter& out);

// ---- File names and days

// The day number of a name BASE.nnn (base matched without regard to case,
// nnn three digits 001 to 366); 0 for any other name.
int DayOfName(std::string_view name, std::string_view base);

// "003".
std::string DayExtension(int day);

// Days forward from one day number to another (1 to 365, or 0 when equal),
// counting the year's end as a wrap: from 362 to 3 is 7.
int DaysForward(int from, int to);

// A NODEDIFF more than this many days ahead of the list counts as an old one.
constexpr int kLookaheadDays = 183;

// "NL\NODELIST.X" -> directory "NL\" (separators and a drive kept) and base
// "NODELIST" (the final component up to its first dot).
void SplitListPath(const std::string& path, std::string* directory, std::string* base);

// A directory given on the command line as the prefix of a name in it:
// "NL" -> "NL/", "NL\" and "C:" stay.
std::string DirectoryPrefix(const std::string& directory);

// ---- The program

struct CommandLine {
  enum class Mode { kUpdate, kVerify, kHelp } mode = Mode::kUpdate;
  std::string list;         // kUpdate: DIR/NODELIST
  std::string diffs;        // --diffs DIR; "" for the list's directory
  bool remove_old = false;  // --remove-old
  std::vector<std::string> files;  // kVerify
};

// False with a message for a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command,
                      std::string* message);

// The usage text that --help prints.
extern const char kUsage[];

// The whole program: args without the program name. Returns the exit code.
int RunKelpieDiff(Platform& os, const std::vector<std::string>& args);

}  // namespace kelpie::nodediff
