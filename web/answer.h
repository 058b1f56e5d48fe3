// kelpieweb's answers, apart from HTTP: a request's path and query in, a
// status, a content type and a body out. Every answer is read from the
// index as it stands when the request comes: it is opened for the request,
// with the nodelists it names, and closed after it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nodes/charset.h"
#include "nodes/domain.h"
#include "platform/platform.h"
#include "web/form.h"

namespace kelpie::view {
class ListingCache;
}

namespace kelpie::web {

struct Settings {
  std::string index_path;  // --index; empty: found as kelpieview finds it
  view::Charset charset = view::Charset::kCp437;
  // Where the site lies under its host: "/" or "/nodelist/", starting and
  // ending with '/'. Every link, form and asset a page writes starts with
  // it; a request is answered under it and also without it (a proxy that
  // strips it).
  std::string base_path = "/";
  // Whether X-Forwarded-Prefix is taken for the base path (--trust-proxy).
  bool trust_proxy = false;
  // The site's address as the world reaches it (--public-url), ending in
  // the base path and '/': "https://fido.example.org/nodelist/"; empty when
  // not given (the feeds then take the request's Host). Only what must be
  // absolute (the feeds' links, the sitemap's addresses) is written with it;
  // a page's links are paths.
  std::string public_url;
  // The request's Host header as it came, for the feeds without
  // --public-url; empty when it had none.
  std::string request_host;
  // The request's Accept header as it came, "" when it had none: a feed
  // asked for by a browser as a page is sent as XML it shows styled.
  std::string request_accept;
  // The history database (--history), read-only; empty: no history shown.
  std::string history_path;
  // What the server keeps of the listings its node lookups read, for the
  // next; none when null. It holds only what the lists' text says, by each
  // list's stamp, so that an index replaced between requests is still read
  // afresh.
  view::ListingCache* listings = nullptr;
  // The sysop's domains of the lists (--domain [LIST=]DOMAIN), in order.
  std::vector<view::DomainSetting> domains;
};

// How long a cache may keep an answer before it asks again: a page of the
// index or the history a short while, the site's own files longer; never
// one that must not be kept (a 503, a page from a list changed after the
// index, the health check).
enum class Keep { kPage, kAsset, kNever };

struct Answer {
  Answer() = default;
  Answer(int status_in, std::string type, std::string body_in, Keep keep_in = Keep::kPage)
      : status(status_in), content_type(std::move(type)), body(std::move(body_in)), keep(keep_in) {}
  int status = 200;
  std::string content_type;
  std::string body;
  Keep keep = Keep::kPage;
  // Given by Respond (web/caching.h): the ETag, quoted ("" for none), and
  // Last-Modified in seconds since the epoch (0 for none).
  std::string etag;
  int64_t modified = 0;
  // Whether the answer depends on the request's X-Forwarded-Prefix.
  bool vary_prefix = false;
  // The request headers the answer depends on (Vary), "" for none.
  std::string vary = "";
};

// Why a request could not be answered: its status, and for JSON its code
// (bad_request, not_found, index_unavailable...) and message.
struct Failure {
  int status;
  const char* code;
  std::string message;
};

// The nodes on a page (the longest search text or name prefix taken,
// kMaxQuery, is in web/form.h).
constexpr int64_t kPageSize = 100;

// The answer to GET path?query. host is the platform of the calling thread
// only (the platform is not shared between threads); it reads, and the
// answer never changes a file.
Answer Respond(Platform& host, const Settings& settings, const std::string& path,
               const std::multimap<std::string, std::string>& query);

}  // namespace kelpie::web
