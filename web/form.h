// What a request's target carries, apart from the answers: its query as a
// GET form sends it, the links' query values, and the site's base path,
// the one the links are written under and the one a request is read under.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace kelpie::web {

// The longest search text or name prefix taken, and the longest base path.
constexpr size_t kMaxQuery = 100;

// A query string as a GET form sends it: key=value pairs split at &, '+'
// a blank and %XX the byte XX (a % not followed by two hex digits stays).
std::multimap<std::string, std::string> ParseQuery(const std::string& raw);

// The bytes of one key or value of a query: '+' a blank, %XX the byte XX.
std::string FormDecode(const std::string& text);

// A query value in a link: every byte but letters, digits and -._~ as %XX.
std::string UrlEncode(const std::string& text);

// A base path as --base-path or X-Forwarded-Prefix gives it, made to start
// and end with '/'; false when it holds anything but letters, digits and
// -._~/ (it is written into every link) or is longer than 100 characters.
bool NormalBasePath(const std::string& text, std::string* base);

// The site's own path of a request's path: path with base_path (a normal
// base path) taken off its front when it lies under it ("/" for the base
// path itself), else path as it is (a proxy that took the base path off).
std::string PathUnderBase(const std::string& base_path, const std::string& path);

}  // namespace kelpie::web
