// The HTTP server: Boost.Asio's event loops, one a thread, each over its
// share of the connections; Boost.Beast's parser for the head of each
// request, with the checks it leaves to us; and the answers, written here
// whole, head and body, so that each carries the same security headers.
#include "web/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelpie::web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::string_view;

// A request's head must be whole within kHeadTime of the connection's start,
// or of the end of the answer before it on a kept-alive connection; a
// connection that sends nothing for kIdleTime while its head is awaited, or
// takes no answer bytes for as long, is closed.
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr auto kIdleTime = std::chrono::seconds(5);
// The largest head (request line and fields) taken, and the longest target.
constexpr size_t kHeadLimit = 32 * 1024;
constexpr size_t kMaxTarget = 8192;
// After a last answer the connection's sending side is shut and what the
// client still sends (a body never read) is taken and dropped, up to
// kLingerBytes and for up to kLingerTime, so that the client, or a proxy,
// reads the answer before the close rather than a reset.
constexpr size_t kLingerBytes = 2 * 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
// An answer's body goes out this much at a time (the idle clock is reset
// after each piece).
constexpr size_t kPiece = 64 * 1024;
constexpr auto kSweepEvery = std::chrono::milliseconds(500);

const char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; style-src 'self'; script-src 'self'; "
    "img-src 'self'; connect-src 'self'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n";

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

// The head of one request, as the parser reads it: the request line, and
// the count of the fields that must come at most once.
class HeadParser : public http::basic_parser<true> {
 public:
  std::string method, target;
  int version = 0;
  int hosts = 0, lengths = 0, encodings = 0;
  std::optional<std::string> prefix;
  std::optional<std::string> host;
  std::optional<std::string> accept;
  Conditions conditions;

 private:
  void on_request_impl(http::verb, string_view method_text, string_view target_text,
                       int version_number, beast::error_code&) override {
    method.assign(method_text.data(), method_text.size());
    target.assign(target_text.data(), target_text.size());
    version = version_number;
  }
  void on_response_impl(int, string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field field, string_view name, string_view value,
                     beast::error_code&) override {
    if (field == http::field::host) {
      ++hosts;
      host.emplace(value.data(), value.size());
    }
    if (field == http::field::accept) accept.emplace(value.data(), value.size());
    if (field == http::field::content_length) ++lengths;
    if (field == http::field::transfer_encoding) ++encodings;
    if (beast::iequals(name, "X-Forwarded-Prefix")) prefix.emplace(value.data(), value.size());
    if (field == http::field::if_none_match) {
      Join(&conditions.if_none_match, value);
      conditions.has_if_none_match = true;
    }
    if (field == http::field::if_modified_since)
      conditions.if_modified_since.assign(value.data(), value.size());
    if (field == http::field::accept_encoding) Join(&conditions.accept_encoding, value);
  }
  // A field sent more than once is one list, its values joined by commas.
  static void Join(std::string* to, string_view value) {
    if (!to->empty()) *to += ", ";
    to->append(value.data(), value.size());
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  size_t on_body_impl(string_view body, beast::error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, string_view, beast::error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, string_view body, beast::error_code&) override {
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}
};

// What the parser lets through of the raw head that the protocol has a
// recipient refuse: a NUL, a CR not before a LF, a folded line (one that
// starts with a blank), a blank between a field's name and its colon.
bool RawHeadIsClean(const char* head, size_t size) {
  bool line_start = true, in_name = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = head[i];
    if (c == '\0') return false;
    if (c == '\r' && (i + 1 == size || head[i + 1] != '\n')) return false;
    if (c == '\n') {
      line_start = in_name = true;
      continue;
    }
    if (line_start && i > 0 && (c == ' ' || c == '\t')) return false;
    line_start = false;
    if (in_name && c == ':') in_name = false;
    if (in_name && (c == ' ' || c == '\t') && i > 0) return false;
  }
  return true;
}

// Whether the request line ends in a well-formed version of HTTP 2 or
// later, which the parser takes for a bad one.
bool NewerVersion(const char* held, size_t size) {
  const char* end = static_cast<const char*>(std::memchr(held, '\r', size));
  if (end == nullptr || end - held < 9) return false;
  const char* v = end - 8;
  return std::memcmp(v, "HTTP/", 5) == 0 && v[-1] == ' ' && v[5] >= '2' && v[5] <= '9' &&
         v[6] == '.' && v[7] >= '0' && v[7] <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path with each %XX as the byte XX (a % without two hex digits stays).
std::string DecodedPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
        HexValue(path[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// The path and query of a target in origin form (/path?query) or absolute
// form (http://host/path?query, answered as its path); false for any other.
bool SplitTarget(const std::string& target, std::string* path, std::string* query) {
  std::string rest = target;
  if (rest.empty() || rest[0] != '/') {
    const size_t scheme = rest.find("://");
    if (scheme == std::string::npos || !(beast::iequals(rest.substr(0, scheme), "http") ||
                                         beast::iequals(rest.substr(0, scheme), "https"))) {
      return false;
    }
    const size_t slash = rest.find_first_of("/?", scheme + 3);
    if (slash == scheme + 3) return false;  // no host
    rest = slash == std::string::npos ? "/"
           : rest[slash] == '?'       ? "/" + rest.substr(slash)
                                      : rest.substr(slash);
  }
  const size_t mark = rest.find('?');
  *path = rest.substr(0, mark);
  *query = mark == std::string::npos ? "" : rest.substr(mark + 1);
  return true;
}

std::string StatusBody(int status) {
  return "{\"error\":\"http\",\"message\":\"" + std::to_string(status) + "\"}\n";
}

class Session;

// One thread: its event loop, the connections it serves, and the clock
// that cuts those overdue.
struct Worker {
  explicit Worker(HttpServer::Impl& server_in) : server(server_in) {}
  HttpServer::Impl& server;
  std::list<Session*> sessions;
  bool stopping = false;
  char scratch[16 * 1024];  // where lingering bytes are dropped
  time_t date_second = 0;
  std::string date;  // the Date header's value for date_second
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
  asio::steady_timer sweep{context};
  std::thread thread;

  const std::string& Date();
  void Sweep();
  void StopSoon();
};

}  // namespace

struct HttpServer::Impl {
  HttpHandler handler;
  size_t max_connections = 0;
  std::vector<std::unique_ptr<Worker>> workers;
  size_t next_worker = 0;
  std::atomic<size_t> open{0}, sending{0};
  std::mutex mutex;
  std::condition_variable all_closed;
  // Accepts on the first worker's loop, then hands each connection on.
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_pause;

  void Accept();
  void Closed() {
    if (--open == 0) {
      std::lock_guard<std::mutex> lock(mutex);
      all_closed.notify_all();
    }
  }
};

namespace {

// One connection, from its accept to its close, in its worker's thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Worker& worker, tcp::socket socket) : worker_(worker), socket_(std::move(socket)) {
    place_ = worker_.sessions.insert(worker_.sessions.end(), this);
    head_since_ = active_ = Clock::now();
  }
  ~Session() {
    if (state_ == State::kSending) --worker_.server.sending;
    worker_.sessions.erase(place_);
    worker_.server.Closed();
  }
  void Start() { TakeHead(); }
  void Sweep(Clock::time_point now);
  void StopSoon();

 private:
  enum class State { kHead, kSending, kLinger };

  void TakeHead();
  void ReadMore();
  void OnHead(size_t used);
  int Refusal(const HeadParser& head, size_t used) const;
  // What an answer's head says beyond its status and type.
  enum Extra { kAllow = 1, kClose = 2, kKeepAlive = 4 };
  // cache: the lines of what caches may do with it (web/caching.h).
  void Reply(int status, const std::string& type, std::string body, int extra,
             const std::string& cache = kNotKept);
  void Refuse(int status) { Reply(status, "application/json", StatusBody(status), kClose); }
  void WriteMore();
  void Answered();
  void Linger();
  void Close() {
    beast::error_code ignored;
    socket_.close(ignored);
  }

  Worker& worker_;
  tcp::socket socket_;
  std::list<Session*>::iterator place_;
  State state_ = State::kHead;
  Clock::time_point head_since_, active_;
  // What has come and is not yet taken: buf_[0, held_).
  std::unique_ptr<char[]> buf_;
  size_t capacity_ = 0, held_ = 0;
  std::optional<HeadParser> parser_;
  // The answer being sent: its head, its body, what of them has gone.
  std::string out_head_, out_body_;
  size_t body_sent_ = 0;
  bool head_sent_ = false, head_only_ = false, close_after_ = false;
  size_t lingered_ = 0;
};

// Parses the head in what is held; reads more while it is not whole.
void Session::TakeHead() {
  if (!parser_) {
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    parser_->eager(false);
  }
  if (held_ > 0) {
    beast::error_code ec;
    const size_t used = parser_->put(asio::buffer(buf_.get(), held_), ec);
    if (!ec || (ec == http::error::need_more && parser_->is_header_done())) return OnHead(used);
    if (ec == http::error::header_limit) {
      const bool line_whole = std::memchr(buf_.get(), '\n', std::min(held_, kHeadLimit)) != nullptr;
      head_only_ = false;
      return Refuse(line_whole ? 431 : 414);
    }
    if (ec != http::error::need_more) {
      head_only_ = false;
      return Refuse(ec == http::error::bad_version && NewerVersion(buf_.get(), held_) ? 505 : 400);
    }
  }
  ReadMore();
}

void Session::ReadMore() {
  const size_t grown = std::min(kHeadLimit + 4096, std::max<size_t>(4096, capacity_ * 2));
  if (capacity_ - held_ < 2048 && grown > capacity_) {
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (held_ > 0) std::memcpy(bigger.get(), buf_.get(), held_);
    buf_ = std::move(bigger);
    capacity_ = grown;
  }
  socket_.async_read_some(asio::buffer(buf_.get() + held_, capacity_ - held_),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            if (ec) return self->Close();
                            self->held_ += n;
                            self->active_ = Clock::now();
                            if (self->worker_.stopping) return self->Close();
                            self->TakeHead();
                          });
}

// 0 when the head may be answered, else the status it is refused with.
int Session::Refusal(const HeadParser& head, size_t used) const {
  if (!RawHeadIsClean(buf_.get(), used)) return 400;
  if (head.version / 10 != 1) return head.version >= 20 ? 505 : 400;
  if (head.hosts > 1 || (head.version >= 11 && head.hosts == 0)) return 400;
  if (head.lengths > 1 || (head.lengths > 0 && head.encodings > 0)) return 400;
  return 0;
}

// A whole head: refused, or answered, and the connection kept or closed.
void Session::OnHead(size_t used) {
  HeadParser& head = *parser_;
  head_only_ = head.method == "HEAD";
  const int refused = Refusal(head, used);
  if (refused != 0) return Refuse(refused);
  const bool body = head.encodings > 0 || head.chunked() || head.content_length().value_or(0) > 0;
  if (head.method != "GET" && head.method != "HEAD") {
    return Reply(405, "application/json", StatusBody(405), kAllow | kClose);
  }
  if (head.target.size() > kMaxTarget) return Refuse(414);
  HttpRequest request;
  std::string path;
  if (!SplitTarget(head.target, &path, &request.query)) return Refuse(400);
  request.path = DecodedPath(path);
  if (request.path.find('\0') != std::string::npos) return Refuse(400);
  request.forwarded_prefix = head.prefix ? &*head.prefix : nullptr;
  request.host = head.host ? &*head.host : nullptr;
  request.accept = head.accept ? &*head.accept : nullptr;
  request.conditions = std::move(head.conditions);
  const bool keep = head.keep_alive() && !body && !worker_.stopping;
  const int extra = !keep ? kClose : head.version == 10 ? kKeepAlive : 0;
  // The head is taken: what follows it (a pipelined request) stays held.
  std::memmove(buf_.get(), buf_.get() + used, held_ - used);
  held_ -= used;
  web::Answer answer = worker_.server.handler(request);
  parser_.reset();
  std::string cache;
  Deliver(&answer, request.conditions, &cache);
  Reply(answer.status, answer.content_type, std::move(answer.body), extra, cache);
}

// A 304 has neither a type nor a length: it has no body, and its head says
// of the answer the client holds only its validators.
void Session::Reply(int status, const std::string& type, std::string body, int extra,
                    const std::string& cache) {
  if (state_ != State::kSending) ++worker_.server.sending;
  state_ = State::kSending;
  close_after_ = (extra & kClose) != 0 || worker_.stopping;
  out_head_ = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
              "\r\nDate: " + worker_.Date() + "\r\n";
  if (status != 304) out_head_ += "Content-Type: " + type + "\r\n";
  out_head_ += kSecurityHeaders + cache;
  if (extra & kAllow) out_head_ += "Allow: GET, HEAD\r\n";
  if (extra & kClose) out_head_ += "Connection: close\r\n";
  if (extra & kKeepAlive) out_head_ += "Connection: keep-alive\r\n";
  if (status != 304) out_head_ += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out_head_ += "\r\n";
  out_body_ = std::move(body);
  body_sent_ = 0;
  head_sent_ = false;
  active_ = Clock::now();
  WriteMore();
}

// Sends the head with the body's first piece, then the rest a piece at a time.
void Session::WriteMore() {
  const size_t body_size = head_only_ ? 0 : out_body_.size();
  if (head_sent_ && body_sent_ >= body_size) return Answered();
  const size_t piece = std::min(kPiece, body_size - body_sent_);
  std::array<asio::const_buffer, 2> buffers = {
      head_sent_ ? asio::const_buffer() : asio::buffer(out_head_),
      asio::buffer(out_body_.data() + body_sent_, piece)};
  asio::async_write(socket_, buffers,
                    [self = shared_from_this(), piece](beast::error_code ec, size_t) {
                      if (ec) return self->Close();
                      self->head_sent_ = true;
                      self->body_sent_ += piece;
                      self->active_ = Clock::now();
                      self->WriteMore();
                    });
}

void Session::Answered() {
  --worker_.server.sending;
  out_body_.clear();
  out_body_.shrink_to_fit();
  if (close_after_ || worker_.stopping) {
    state_ = State::kLinger;
    return Linger();
  }
  state_ = State::kHead;
  head_since_ = active_ = Clock::now();
  TakeHead();
}

// Shuts the sending side, and drops what the client still sends until it
// closes, or the bounds are met.
void Session::Linger() {
  beast::error_code ignored;
  if (lingered_ == 0) {
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    active_ = Clock::now();
  }
  socket_.async_read_some(asio::buffer(worker_.scratch),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->lingered_ += n + 1;
                            if (ec || self->lingered_ > kLingerBytes) return self->Close();
                            self->Linger();
                          });
}

void Session::Sweep(Clock::time_point now) {
  switch (state_) {
    case State::kHead:
      if (now - head_since_ >= kHeadTime || now - active_ >= kIdleTime) Close();
      break;
    case State::kSending:
      if (now - active_ >= kIdleTime) Close();
      break;
    case State::kLinger:
      if (now - active_ >= kLingerTime) Close();
      break;
  }
}

void Session::StopSoon() {
  if (state_ == State::kHead) Close();
  close_after_ = true;
}

const std::string& Worker::Date() {
  const time_t now = std::time(nullptr);
  if (now != date_second) {
    date_second = now;
    tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    date = text;
  }
  return date;
}

void Worker::Sweep() {
  sweep.expires_after(kSweepEvery);
  sweep.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const Clock::time_point now = Clock::now();
    for (Session* s : sessions) s->Sweep(now);
    Sweep();
  });
}

void Worker::StopSoon() {
  stopping = true;
  for (Session* s : sessions) s->StopSoon();
}

}  // namespace

void HttpServer::Impl::Accept() {
  Worker& to = *workers[next_worker];
  next_worker = (next_worker + 1) % workers.size();
  acceptor->async_accept(to.context, [this, &to](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of files, most likely: a pause before the next try.
      accept_pause->expires_after(std::chrono::milliseconds(100));
      accept_pause->async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    if (open >= max_connections) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      ++open;
      asio::post(to.context, [&to, s = std::move(socket)]() mutable {
        // The answer leaves at once, not held back for the client's ACK.
        beast::error_code ignored;
        s.set_option(tcp::no_delay(true), ignored);
        if (to.stopping) {
          s.close(ignored);
          to.server.Closed();
          return;
        }
        std::make_shared<Session>(to, std::move(s))->Start();
      });
    }
    Accept();
  });
}

HttpServer::HttpServer(int listen_fd, unsigned threads, size_t max_connections, HttpHandler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->max_connections = max_connections;
  for (unsigned i = 0; i < threads; ++i) impl_->workers.push_back(std::make_unique<Worker>(*impl_));
  Worker& first = *impl_->workers[0];
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  impl_->acceptor.emplace(first.context, address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(),
                          listen_fd);
  impl_->accept_pause.emplace(first.context);
  impl_->Accept();
  for (auto& w : impl_->workers) {
    w->Sweep();
    w->thread = std::thread([worker = w.get()] { worker->context.run(); });
  }
}

HttpServer::~HttpServer() {
  if (!impl_->workers.empty()) Stop(std::chrono::seconds(0));
}

void HttpServer::Stop(std::chrono::seconds grace) {
  Impl& impl = *impl_;
  if (impl.workers.empty()) return;
  asio::post(impl.workers[0]->context, [&impl] {
    beast::error_code ignored;
    impl.acceptor->close(ignored);
    impl.accept_pause->cancel();
  });
  for (auto& w : impl.workers) asio::post(w->context, [worker = w.get()] { worker->StopSoon(); });
  {
    std::unique_lock<std::mutex> lock(impl.mutex);
    impl.all_closed.wait_for(lock, grace, [&impl] { return impl.open == 0; });
  }
  for (auto& w : impl.workers) w->context.stop();
  for (auto& w : impl.workers) w->thread.join();
  // The acceptor and its timer belong to the first loop: gone before it.
  impl.accept_pause.reset();
  impl.acceptor.reset();
  impl.workers.clear();
}

size_t HttpServer::OpenConnections() const { return impl_->open; }
size_t HttpServer::AnswersBeingSent() const { return impl_->sending; }

}  // namespace kelpie::web
