// Fuzzes what kelpieweb reads of a request's target and of its base path:
// the query as a GET form sends it (ParseQuery, FormDecode), the query
// values its links write (UrlEncode), the base path from --base-path or
// X-Forwarded-Prefix (NormalBasePath) and a request's path under it
// (PathUnderBase), and the escaping of what a page shows (Escape, Html).
//
// Input: the base path text up to the first LF; the rest is the query
// string, and also a path of the site.
//
// What is checked:
// - the query's pairs are exactly those of its pieces between '&' (empty
//   ones left out), each cut at its first '=', '+' a blank and %XX (two
//   hex digits) the byte XX, any other byte as it is;
// - the pairs written again as a link writes them parse back to the same
//   pairs, and any bytes a link writes as a query value decode to those
//   bytes; a link's value holds only letters, digits, -._~ and %XX;
// - a base path is taken exactly when it is at most 100 bytes of letters,
//   digits and -._~/ with no segment "." or ".."; the one taken starts and
//   ends with '/', has no "//", and is taken again as itself;
// - every link a page writes under the base path comes back to the site's
//   own path, a path under the base path loses exactly the base path, and
//   any other path is left as it is;
// - what is escaped for a page holds none of & < > " ' but in character
//   references, and a list's text shown holds no control byte and is
//   UTF-8.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "nodes/charset.h"
#include "web/form.h"
#include "web/html.h"

namespace {

using kelpie::fuzz::Require;
using Pairs = std::multimap<std::string, std::string>;

KELPIE_FUZZ_UNTRACED int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

KELPIE_FUZZ_UNTRACED std::string Decoded(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '+') {
      out += ' ';
      ++i;
    } else if (text[i] == '%' && i + 3 <= text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

KELPIE_FUZZ_UNTRACED Pairs ModelQuery(const std::string& raw) {
  Pairs pairs;
  size_t start = 0;
  for (;;) {
    const size_t amp = raw.find('&', start);
    const std::string piece =
        raw.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      pairs.emplace(Decoded(piece.substr(0, eq)),
                    eq == std::string::npos ? std::string() : Decoded(piece.substr(eq + 1)));
    }
    if (amp == std::string::npos) return pairs;
    start = amp + 1;
  }
}

KELPIE_FUZZ_UNTRACED bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

KELPIE_FUZZ_UNTRACED void CheckLinkValue(const std::string& bytes) {
  const std::string link = kelpie::web::UrlEncode(bytes);
  for (size_t i = 0; i < link.size(); ++i) {
    if (Unreserved(link[i])) continue;
    Require(link[i] == '%' && i + 2 < link.size() && HexValue(link[i + 1]) >= 0 &&
                HexValue(link[i + 2]) >= 0,
            "a link's value holds letters, digits, -._~ and %XX only");
    i += 2;
  }
  Require(kelpie::web::FormDecode(link) == bytes, "a link's value decodes to its bytes");
}

KELPIE_FUZZ_UNTRACED void CheckQuery(const std::string& raw) {
  const Pairs pairs = kelpie::web::ParseQuery(raw);
  Require(pairs == ModelQuery(raw), "the query's pairs are its pieces, decoded");
  Require(kelpie::web::FormDecode(raw) == Decoded(raw), "a form's text decodes as a form sends it");
  std::string again;
  for (const auto& [key, value] : pairs) {
    again += (again.empty() ? "" : "&") + kelpie::web::UrlEncode(key) + "=" +
             kelpie::web::UrlEncode(value);
  }
  Require(kelpie::web::ParseQuery(again) == pairs, "the pairs written again parse to the same");
  CheckLinkValue(raw);
}

// The base path the rule takes for text, or false.
KELPIE_FUZZ_UNTRACED bool ModelBase(const std::string& text, std::string* base) {
  if (text.size() > 100) return false;
  for (char c : text) {
    if (!Unreserved(c) && c != '/') return false;
  }
  std::string out = "/";
  size_t at = 0;
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    const std::string segment = text.substr(at, slash - at);
    if (segment == "." || segment == "..") return false;
    if (!segment.empty()) out += segment + "/";
    at = slash + 1;
  }
  *base = out;
  return true;
}

KELPIE_FUZZ_UNTRACED std::string CheckBase(const std::string& text) {
  std::string base = "unchanged";
  const bool taken = kelpie::web::NormalBasePath(text, &base);
  std::string expected;
  Require(taken == ModelBase(text, &expected), "a base path is taken by its rule");
  if (!taken) {
    Require(base == "unchanged", "a base path refused leaves the setting alone");
    return "/";
  }
  Require(base == expected && base.front() == '/' && base.back() == '/' &&
              base.find("//") == std::string::npos,
          "a base path taken starts and ends with '/', without \"//\"");
  std::string again;
  if (base.size() <= 100) {
    Require(kelpie::web::NormalBasePath(base, &again) && again == base,
            "a base path taken is taken again as itself");
  }
  return base;
}

KELPIE_FUZZ_UNTRACED void CheckPaths(const std::string& base, const std::string& tail) {
  // What a page links to: the base path, then the site's path.
  Require(kelpie::web::PathUnderBase(base, base + tail) == "/" + tail,
          "a link under the base path comes back to the site's own path");
  const std::string bare = base.substr(0, base.size() - 1);
  for (const std::string& path : {tail, "/" + tail}) {
    const bool under =
        !bare.empty() && (path == bare || path.compare(0, bare.size() + 1, bare + "/") == 0);
    const std::string expected = !under ? path : path == bare ? "/" : path.substr(bare.size());
    Require(kelpie::web::PathUnderBase(base, path) == expected,
            "a path under the base path loses it, any other is left as it is");
  }
}

KELPIE_FUZZ_UNTRACED void CheckEscape(const std::string& text) {
  for (const std::string& shown :
       {kelpie::web::Escape(text), kelpie::web::Html(kelpie::view::Charset::kCp437, text),
        kelpie::web::Html(kelpie::view::Charset::kLatin1, text)}) {
    for (size_t i = 0; i < shown.size(); ++i) {
      const char c = shown[i];
      Require(c != '<' && c != '>' && c != '"' && c != '\'', "nothing shown opens markup");
      if (c == '&') {
        const size_t semicolon = shown.find(';', i);
        const std::string ref =
            shown.substr(i, semicolon == std::string::npos ? 0 : semicolon - i + 1);
        Require(
            ref == "&amp;" || ref == "&lt;" || ref == "&gt;" || ref == "&quot;" || ref == "&#39;",
            "an '&' shown starts a character reference");
      }
    }
  }
  // A list's text: UTF-8 without control bytes.
  const std::string html = kelpie::web::Html(kelpie::view::Charset::kCp866, text);
  for (size_t i = 0; i < html.size();) {
    const unsigned char c = static_cast<unsigned char>(html[i]);
    Require(c >= 0x20 && c != 0x7f, "a list's text shown holds no control byte");
    const size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    Require(n != 0 && i + n <= html.size(), "a list's text shown is UTF-8");
    for (size_t k = 1; k < n; ++k) {
      Require((static_cast<unsigned char>(html[i + k]) & 0xc0) == 0x80,
              "a list's text shown is UTF-8");
    }
    i += n;
  }
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string base_text = input.substr(0, lf);
  const std::string rest = lf == std::string::npos ? "" : input.substr(lf + 1);
  const std::string base = CheckBase(base_text);
  CheckQuery(rest);
  CheckPaths(base, rest);
  CheckEscape(rest);
  return 0;
}
