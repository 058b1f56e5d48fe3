// What a cache may keep of an answer, and how it asks again: the answer's
// validators (ETag, Last-Modified) from what it was made of, the 304 to a
// request whose copy is still good, Cache-Control and Vary, and gzip for a
// text answer when the client takes it.
//
// While an answer is made on its thread, the readers it calls note what
// they read (the index's and each nodelist's stamp, the history's lists):
// those notes, the server's version and the settings that shape a page,
// and the answer's own bytes give its ETag, so that it changes whenever
// anything the answer was made of does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "web/answer.h"

namespace kelpie::web {

// Notes what the answer being made on this thread reads, for its
// validators; nothing when no answer is being made (no MadeOf is open).
void NoteStamp(const FileStamp& stamp);
// Any other input, as text that changes when the input does.
void NoteText(const std::string& text);
// The last change of an input that has no stamp of its own (nanoseconds
// since the epoch), for Last-Modified only.
void NoteChange(int64_t change_time);
// The answer must not be kept by any cache.
void NoteNeverKept();

// The notes of one answer, from construction to Seal. One at a time on a
// thread; a MadeOf inside another is not allowed.
class MadeOf {
 public:
  MadeOf();
  ~MadeOf();
  MadeOf(const MadeOf&) = delete;
  MadeOf& operator=(const MadeOf&) = delete;
  // Gives answer its validators and what caches may do with it: an answer
  // noted never kept, and every 5xx, gets none; settings_text names the
  // settings that shaped it.
  void Seal(Answer* answer, const std::string& settings_text);

 private:
  std::string text_;
  int64_t newest_ = 0;
  bool never_ = false;
};

// What a request says of the copy a client holds and the encodings it
// takes: each header's values as sent (repeated ones joined by commas),
// empty when absent.
struct Conditions {
  std::string if_none_match, if_modified_since, accept_encoding;
  bool has_if_none_match = false;
};

// Whether a text answer of this type and size is sent gzipped to a client
// that takes it (and so whether it varies by Accept-Encoding).
bool Compressible(const std::string& content_type, size_t size);

// Whether the Accept-Encoding value takes gzip.
bool TakesGzip(const std::string& accept_encoding);

// A date of an HTTP header (any of the three forms) as seconds since the
// epoch; false for anything else.
bool ParseHttpDate(const std::string& text, int64_t* seconds);
std::string HttpDate(int64_t seconds);

// The answer as it goes out for conditions: its status (304 when the
// client's copy is good, with no body), its body (gzipped when asked for
// and compressible) and the header lines caches read (Cache-Control, ETag,
// Last-Modified, Vary, Content-Encoding), each ending in CRLF.
void Deliver(Answer* answer, const Conditions& conditions, std::string* headers);

// The Cache-Control line of an answer that was never a page (the server's
// own refusals): not kept.
extern const char kNotKept[];

}  // namespace kelpie::web
