// An answer's validators, the conditional request's 304, and gzip.
#include "web/caching.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace kelpie::web {

namespace {

// The notes of the answer being made on this thread.
struct Notes {
  std::string* text = nullptr;
  int64_t* newest = nullptr;
  bool* never = nullptr;
};
thread_local Notes notes;

// A text answer smaller than this goes out as it is: gzip's frame would
// eat most of what it saves.
constexpr size_t kGzipFrom = 512;

// How long a shared cache or a browser keeps an answer before it asks again
// (with its validator: a 304 costs the server little): a page, five
// minutes, since the lists change once a week; the site's own files, which
// change only with the server, an hour.
const char kPageKept[] = "Cache-Control: public, max-age=300, must-revalidate\r\n";
const char kAssetKept[] = "Cache-Control: public, max-age=3600\r\n";

// 64-bit FNV-1a, from seed.
uint64_t Fnv(const std::string& bytes, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The comma-separated items of a header's value, trimmed.
std::vector<std::string> Items(const std::string& value) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string item = Trimmed(value.substr(start, comma - start));
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Whether If-None-Match names the answer's entity (weak comparison: W/
// aside, and the gzipped and the plain form of one answer are one entity).
bool NoneMatchHolds(const std::string& value, const std::string& etag) {
  const std::string plain = etag.substr(0, etag.size() - 1);  // without the closing quote
  for (std::string tag : Items(value)) {
    if (tag == "*") return true;
    if (tag.compare(0, 2, "W/") == 0) tag.erase(0, 2);
    if (tag == etag || tag == plain + "-gz\"") return true;
  }
  return false;
}

// body gzipped, or false when zlib fails.
bool Gzip(const std::string& body, std::string* out) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&z, body.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  const int done = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return done == Z_STREAM_END;
}

}  // namespace

const char kNotKept[] = "Cache-Control: no-store\r\n";

void NoteStamp(const FileStamp& s) {
  if (notes.text == nullptr) return;
  *notes.text += "stamp " + std::to_string(s.device) + " " + std::to_string(s.inode) + " " +
                 std::to_string(s.size) + " " + std::to_string(s.write_time) + " " +
                 std::to_string(s.change_time) + "\n";
  NoteChange(s.change_time);
}

void NoteText(const std::string& text) {
  if (notes.text != nullptr) *notes.text += text + "\n";
}

void NoteChange(int64_t change_time) {
  if (notes.newest != nullptr && change_time > *notes.newest) *notes.newest = change_time;
}

void NoteNeverKept() {
  if (notes.never != nullptr) *notes.never = true;
}

MadeOf::MadeOf() { notes = {&text_, &newest_, &never_}; }
MadeOf::~MadeOf() { notes = {}; }

void MadeOf::Seal(Answer* answer, const std::string& settings_text) {
  if (never_ || answer->status >= 500) answer->keep = Keep::kNever;
  if (answer->keep == Keep::kNever) {
    answer->etag.clear();
    answer->modified = 0;
    return;
  }
  // What it was made of, and its own bytes besides: an input a reader did
  // not note still changes the tag through what it changed.
  const std::string made = std::string(KELPIE_VERSION) + "\n" + settings_text + "\n" +
                           std::to_string(answer->status) + " " + answer->content_type + "\n" +
                           text_;
  std::string etag(1, '"');
  etag += Hex(Fnv(made, 14695981039346656037ull));
  etag += Hex(Fnv(answer->body, 14695981039346656037ull));
  etag += '"';
  answer->etag = std::move(etag);
  answer->modified = newest_ / 1000000000;
}

bool Compressible(const std::string& type, size_t size) {
  if (size < kGzipFrom) return false;
  const std::string t = Lower(type.substr(0, type.find(';')));
  return t.compare(0, 5, "text/") == 0 || t == "application/json" || t == "application/xml" ||
         t == "application/atom+xml" || t == "image/svg+xml" || t == "application/javascript";
}

bool TakesGzip(const std::string& accept_encoding) {
  bool gzip = false, any = false, gzip_named = false;
  for (const std::string& item : Items(accept_encoding)) {
    const size_t semi = item.find(';');
    const std::string coding = Lower(Trimmed(item.substr(0, semi)));
    double q = 1;
    if (semi != std::string::npos) {
      const std::string param = Lower(Trimmed(item.substr(semi + 1)));
      if (param.compare(0, 2, "q=") == 0) q = std::atof(param.c_str() + 2);
    }
    if (coding == "gzip" || coding == "x-gzip") {
      gzip_named = true;
      gzip = q > 0;
    } else if (coding == "*") {
      any = q > 0;
    }
  }
  return gzip_named ? gzip : any;
}

bool ParseHttpDate(const std::string& text, int64_t* seconds) {
  // The preferred form, then the two obsolete ones a recipient must take.
  for (const char* form :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    tm parts{};
    const char* end = strptime(text.c_str(), form, &parts);
    if (end != nullptr && *end == '\0') {
      *seconds = timegm(&parts);
      return true;
    }
  }
  return false;
}

std::string HttpDate(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

void Deliver(Answer* a, const Conditions& c, std::string* headers) {
  if (a->keep == Keep::kNever) {
    *headers = kNotKept;
    return;
  }
  *headers = a->keep == Keep::kAsset ? kAssetKept : kPageKept;
  const bool varies = Compressible(a->content_type, a->body.size());
  bool gzip = varies && TakesGzip(c.accept_encoding);
  std::string vary = varies ? "Accept-Encoding" : "";
  if (a->vary_prefix) vary += vary.empty() ? "X-Forwarded-Prefix" : ", X-Forwarded-Prefix";
  if (!a->vary.empty()) vary += (vary.empty() ? "" : ", ") + a->vary;
  if (!vary.empty()) *headers += "Vary: " + vary + "\r\n";
  // A copy is good when If-None-Match names the answer; only without
  // If-None-Match is If-Modified-Since asked.
  bool good = false;
  int64_t since = 0;
  if (a->status == 200 && !a->etag.empty()) {
    if (c.has_if_none_match) {
      good = NoneMatchHolds(c.if_none_match, a->etag);
    } else if (a->modified > 0 && ParseHttpDate(Trimmed(c.if_modified_since), &since)) {
      good = a->modified <= since;
    }
  }
  std::string packed;
  if (good) {
    a->status = 304;
    a->body.clear();
  } else if (gzip && Gzip(a->body, &packed)) {
    a->body = std::move(packed);
  } else {
    gzip = false;
  }
  if (!a->etag.empty()) {
    *headers +=
        "ETag: " + (gzip ? a->etag.substr(0, a->etag.size() - 1) + "-gz\"" : a->etag) + "\r\n";
  }
  if (a->modified > 0) *headers += "Last-Modified: " + HttpDate(a->modified) + "\r\n";
  if (gzip && !good) *headers += "Content-Encoding: gzip\r\n";
}

}  // namespace kelpie::web
