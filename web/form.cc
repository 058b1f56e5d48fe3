// A request's query and the site's base path.
#include "web/form.h"

namespace kelpie::web {

// Decodes and encodes query text, and fits request paths to the site's base path. ParseQuery cuts
// a raw query into pairs and runs FormDecode on each key and value; UrlEncode goes the other way
// for a link. NormalBasePath puts a '/' at both ends of a base path, and PathUnderBase relies on
// the last one when it cuts off the final character.
std::string FormDecode(const std::string& text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      // %41 gives 4 * 16 + 1 = 65, an 'A'. The byte is not decoded again, so %2541 ends as %41.
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A query value in a link: every byte but letters, digits and -._~ as %XX.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte from 0x80 up gives an index of 8 to 15 below, not a negative one.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool NormalBasePath(const std::string& text, std::string* base) {
  if (text.size() > kMaxQuery) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (!ok) return false;
  }
  std::string out = "/" + text + "/";
  // One '/' where the text has several in a row.
  for (size_t at = out.find("//"); at != std::string::npos; at = out.find("//")) out.erase(at, 1);
  // Tested once the slashes are added and merged, so that a bare ".." or a final "/.." is found
  // too.
  if (out.find("/./") != std::string::npos || out.find("/../") != std::string::npos) return false;
  *base = out;
  return true;
}

std::string PathUnderBase(const std::string& base_path, const std::string& full_path) {
  std::string path = full_path;
  const std::string base = base_path.substr(0, base_path.size() - 1);
  // The base must end at a '/' or at the path's end: with /site/, /site/node becomes /node, but
  // /sites stays whole.
  if (!base.empty() && path.compare(0, base.size(), base) == 0 &&
      (path.size() == base.size() || path[base.size()] == '/')) {
    path = path.size() == base.size() ? "/" : path.substr(base.size());
  }
  return path;
}

std::multimap<std::string, std::string> ParseQuery(const std::string& raw) {
  std::multimap<std::string, std::string> query;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('&', start);
    if (end == std::string::npos) end = raw.size();
    const std::string pair = raw.substr(start, end - start);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      // Decoded only after the split, so %26 and %3D stay inside a value. The first '=' divides:
      // q=a=b gives "a=b". Repeated keys are all kept.
      query.emplace(FormDecode(pair.substr(0, equals)),
                    equals == std::string::npos ? "" : FormDecode(pair.substr(equals + 1)));
    }
    start = end + 1;
  }
  return query;
}

}  // namespace kelpie::web
