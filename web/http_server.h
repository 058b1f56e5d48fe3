// kelpieweb's HTTP/1.1 server: the connections, the heads of their requests
// read and checked, and every byte of every answer written here. A pool of
// threads, each with its own event loop over its share of the connections;
// a connection still sending its head holds no thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "web/answer.h"
#include "web/caching.h"

namespace kelpie::web {

// A GET or HEAD whose head was whole and taken: its path decoded, its query
// as sent, X-Forwarded-Prefix when it had one, and what it says of the copy
// it holds and the encodings it takes (for the server itself: the handler
// answers as if none were given, and the server then sends a 304 or gzip).
struct HttpRequest {
  std::string path;
  std::string query;
  const std::string* forwarded_prefix = nullptr;
  const std::string* host = nullptr;    // the Host header, when it had one
  const std::string* accept = nullptr;  // the Accept header, when it had one
  Conditions conditions;
};

// Called on a pool thread, by as many threads at once as the pool has.
using HttpHandler = std::function<Answer(const HttpRequest&)>;

class HttpServer {
 public:
  // Serves on listen_fd (listening already; the server closes it) with
  // threads threads, and up to max_connections connections at once.
  HttpServer(int listen_fd, unsigned threads, size_t max_connections, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Takes no new connection and closes those awaiting a head; an answer
  // being sent goes out whole, for up to grace, and its connection is then
  // closed. Returns when every connection is closed (or the grace is over)
  // and the threads have ended. A zero grace stops at once.
  void Stop(std::chrono::seconds grace);

  // The connections open now, and of them those being sent an answer.
  size_t OpenConnections() const;
  size_t AnswersBeingSent() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelpie::web
