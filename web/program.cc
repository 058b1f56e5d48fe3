// kelpieweb from the command line to the exit code: the settings, the HTTP
// server (libmicrohttpd, event-driven, with a pool of threads that each
// poll their share of the connections), each thread with its own platform,
// the deadline of a request's head, and the stop on a signal after the
// requests in flight.
#include "web/program.h"

#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <microhttpd.h>

#include "platform/profiles.h"
#include "platform/names.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "nodes/charset.h"
#include "nodes/command.h"
#include "nodes/query.h"
#include "web/answer.h"
#include "web/history_answer.h"

namespace kelpie::web {

namespace {

const char kUsage[] =
    "usage: kelpieweb --serve [ADDRESS:PORT] [--index PATH] [--charset SET]\n"
    "                 [--base-path PATH] [--trust-proxy] [--history FILE]\n"
    "\n"
    "Serves the nodelist index NLINDEX.SL2 of the BBS (found in the current\n"
    "directory, or through RIVUV and CONFIG.SL2) as a web page and a JSON API,\n"
    "read-only. Each request reads the index as it stands then.\n"
    "\n"
    "  --serve [ADDRESS:PORT]  listen there (default 127.0.0.1:8080; port 0\n"
    "                  picks a free one); runs until SIGTERM or SIGINT\n"
    "  --index PATH    read this index instead of the one found\n"
    "  --charset SET   the nodelists' bytes above 0x7F: cp437 (the default),\n"
    "                  cp866 or latin1\n"
    "  --base-path PATH  the site's place under its host (/nodelist/): every\n"
    "                  link starts with it; answered with it and without it\n"
    "  --trust-proxy   take the base path from X-Forwarded-Prefix when a\n"
    "                  request has it (only behind a proxy that sets it)\n"
    "  --history FILE  also serve the history kelpiehistory keeps in FILE, read-only:\n"
    "                  each node's timeline on its page, the latest list's changes\n"
    "                  on the home page, /api/history/node/Z:N/F,\n"
    "                  /api/history/list/DAY and the feeds /feed/Z:N.atom, /feed/Z.atom\n"
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "\n"
    "Exit codes: 0 stopped by SIGTERM or SIGINT, 10 cannot listen on the\n"
    "address, 87 a bad command line; with --history, at the start: 2 no such\n"
    "file, 23 not a kelpiehistory database (or no history yet), 24 a database\n"
    "of a newer kelpiehistory, 27 it cannot be read (a reader needs its -shm\n"
    "file, or a directory it may write in).\n";

// A connection that is still sending the head of its request holds no
// thread: the polling threads read what comes on every connection and
// answer a request once its head is whole. The head must be whole within
// kHeadSeconds of the connection's start, or of the end of the answer
// before it on a kept-alive connection; a connection that sends nothing
// for kIdleSeconds, or takes no answer bytes for as long, is closed.
constexpr int kHeadSeconds = 10;
constexpr unsigned kIdleSeconds = 5;
// The longest request target taken (414 beyond), and the connections held
// at once at most (fewer when the file limit is lower).
constexpr size_t kMaxTarget = 8192;
constexpr rlim_t kMaxConnections = 16384;
// On a stop, the requests being answered get this long to finish.
constexpr int kStopSeconds = 5;

struct Command {
  enum { kServe, kHelp, kVersion } action = kServe;
  std::string host = "127.0.0.1";
  int port = 8080;
  Settings settings;
};

bool ParseListen(const std::string& text, Command* command) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  command->host = host;
  command->port = value;
  return true;
}

bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* message) {
  bool serve = false;
  OptionParser parser;
  parser.MaybeValue("--serve", [&](const std::string* where, std::string* why) {
    serve = true;
    if (where != nullptr && !where->empty() && !ParseListen(*where, command)) {
      *why = "not ADDRESS:PORT: " + *where;
      return false;
    }
    return true;
  });
  parser.Value("--index", [&](const std::string& path, std::string* why) {
    if (path.empty()) *why = "--index needs a path";
    command->settings.index_path = path;
    return !path.empty();
  });
  parser.Value("--charset", [&](const std::string& name, std::string* why) {
    if (!view::ParseCharset(name, &command->settings.charset)) {
      *why = "unknown charset " + name + " (cp437, cp866 or latin1)";
      return false;
    }
    return true;
  });
  parser.Value("--base-path", [&](const std::string& path, std::string* why) {
    if (NormalBasePath(path, &command->settings.base_path)) return true;
    *why = "not a base path (letters, digits and -._~/ only): " + path;
    return false;
  });
  parser.Flag("--trust-proxy", &command->settings.trust_proxy);
  parser.Value("--history", [&](const std::string& path, std::string* why) {
    if (path.empty()) *why = "--history needs a file";
    command->settings.history_path = path;
    return !path.empty();
  });
  switch (parser.Parse(args, message)) {
    case OptionParser::Outcome::kBad:
      return false;
    case OptionParser::Outcome::kHelp:
      command->action = Command::kHelp;
      return true;
    case OptionParser::Outcome::kVersion:
      command->action = Command::kVersion;
      return true;
    case OptionParser::Outcome::kRun:
      break;
  }
  if (!serve) {
    *message = "nothing to do: give --serve";
    return false;
  }
  return true;
}

// Each worker's own platform, made on its first request.
Platform& WorkerPlatform() {
  thread_local std::unique_ptr<Platform> platform;
  if (!platform) {
    HostOptions options;
    options.profile = HostProgramProfile("kelpieweb");
    // Only a bad KELPIE_MEMORY fails, and that was turned down at the start.
    if (MakeHostPlatform(options, &platform) != 0) {
      options.pool_bytes = -1;
      MakeHostPlatform(options, &platform);
    }
  }
  return *platform;
}

using Clock = std::chrono::steady_clock;

// One open connection, from its accept to its close.
struct Connection {
  int fd = -1;
  Clock::time_point head_since;  // when the head now awaited began
  bool answering = false;        // its request's head is whole
  bool cut = false;              // its head took too long: shut down
  // Of the polling thread alone: the request target as sent, and whether
  // the request's head has been seen by OnRequest.
  std::string target;
  bool head_seen = false;
};

// Every open connection, for the head's deadline and for the stop.
class Connections {
 public:
  void Opened(Connection* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    c->head_since = Clock::now();
    open_.insert(c);
  }
  void Closed(Connection* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (c->answering) Finish(c);
    open_.erase(c);
  }
  void Answering(Connection* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!c->answering) ++answering_;
    c->answering = true;
  }
  void Answered(Connection* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (c->answering) Finish(c);
    c->head_since = Clock::now();
  }
  // Shuts down each connection whose head is overdue; the thread that polls
  // it then sees the end and closes it. Under the lock, so the socket is
  // still the connection's (it is closed only after Closed).
  void CutOverdue() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (Connection* c : open_) {
      if (!c->answering && !c->cut && now - c->head_since >= std::chrono::seconds(kHeadSeconds)) {
        shutdown(c->fd, SHUT_RDWR);
        c->cut = true;
      }
    }
  }
  // Waits until no request is being answered, or the time is up.
  void WaitIdle(std::chrono::seconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait_for(lock, most, [this] { return answering_ == 0; });
  }

 private:
  void Finish(Connection* c) {
    c->answering = false;
    if (--answering_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::unordered_set<Connection*> open_;
  size_t answering_ = 0;
};

// Wakes every half second to cut the overdue heads, until stopped.
class HeadWatch {
 public:
  explicit HeadWatch(Connections& connections)
      : thread_([this, &connections] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(500));
            if (!stop_) connections.CutOverdue();
          }
        }) {}
  ~HeadWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

struct ServerState {
  Settings settings;
  Connections connections;
  view::ListingCache listings;
};

void OnConnection(void* cls, MHD_Connection* connection, void** socket_context,
                  MHD_ConnectionNotificationCode code) {
  ServerState& state = *static_cast<ServerState*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* c = new Connection;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    c->fd = info != nullptr ? info->connect_fd : -1;
    // The answer leaves at once, not held back for the client's ACK.
    int yes = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    state.connections.Opened(c);
    *socket_context = c;
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    auto* c = static_cast<Connection*>(*socket_context);
    if (c == nullptr) return;
    state.connections.Closed(c);
    delete c;
    *socket_context = nullptr;
  }
}

// Called when a request line has come: keeps its target (the path with
// its query, as sent) for the answer.
void* OnRequestLine(void*, const char* uri, MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* c = info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
  if (c != nullptr) c->target = uri;
  return c;
}

void OnAnswered(void* cls, MHD_Connection*, void** request_context,
                MHD_RequestTerminationCode) {
  auto* c = static_cast<Connection*>(*request_context);
  if (c != nullptr) {
    c->head_seen = false;
    static_cast<ServerState*>(cls)->connections.Answered(c);
  }
  *request_context = nullptr;
}

MHD_Result Send(MHD_Connection* connection, int status, const std::string& content_type,
                const std::string& body, bool allow_and_close = false) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", content_type.c_str());
  MHD_add_response_header(
      response, "Content-Security-Policy",
      "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; "
      "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Cache-Control", "no-cache");
  if (allow_and_close) {
    MHD_add_response_header(response, "Allow", "GET, HEAD");
    MHD_add_response_header(response, "Connection", "close");
  }
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued;
}

// An answer of the server's own, not of the index: the status as JSON.
std::string StatusBody(int status) {
  return "{\"error\":\"http\",\"message\":\"" + std::to_string(status) + "\"}\n";
}

// Whether the request says it has a body.
bool HasBody(MHD_Connection* connection) {
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr ||
         (length != nullptr && std::strcmp(length, "0") != 0);
}

// The settings of one request: behind a trusted proxy, the base path its
// X-Forwarded-Prefix gives (one that is no base path is not taken).
Settings SettingsFor(const Settings& settings, MHD_Connection* connection) {
  Settings own = settings;
  const char* prefix = settings.trust_proxy
      ? MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-Prefix") : nullptr;
  if (prefix != nullptr) NormalBasePath(prefix, &own.base_path);
  return own;
}

// Called once the head of a request is whole, and again when its (empty)
// body has been taken. A body is never read: a request that has one, or
// one of a method other than GET and HEAD, is answered on the first call,
// and the library closes the connection after that answer. Any other
// request is answered on the second call, so that the connection stays
// open for the requests after it, pipelined ones too.
MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t* upload_size, void** request_context) {
  ServerState& state = *static_cast<ServerState*>(cls);
  auto* c = static_cast<Connection*>(*request_context);
  const bool get = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
  if (c != nullptr && !c->head_seen) {
    c->head_seen = true;
    state.connections.Answering(c);
    if (get && !HasBody(connection)) return MHD_YES;
  }
  *upload_size = 0;
  if (!get) return Send(connection, 405, "application/json", StatusBody(405), true);
  const std::string target = c != nullptr ? c->target : url;
  if (target.size() > kMaxTarget) return Send(connection, 414, "application/json", StatusBody(414));
  // The query as a form sends it ('+' a blank), parsed here from the
  // request target; the path as the library decoded it.
  const size_t mark = target.find('?');
  const std::multimap<std::string, std::string> query =
      ParseQuery(mark == std::string::npos ? "" : target.substr(mark + 1));
  const Answer answer = Respond(WorkerPlatform(), SettingsFor(state.settings, connection), url, query);
  return Send(connection, answer.status, answer.content_type, answer.body);
}

// The queue of connections not yet accepted: as long as the system allows.
int Backlog() {
  int most = SOMAXCONN;
  if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
    int value = 0;
    if (std::fscanf(f, "%d", &value) == 1 && value > most) most = value;
    std::fclose(f);
  }
  return most;
}

// A listening socket on host:port, or -1; *bound_port the port it took.
int Listen(const std::string& host, int port, int* bound_port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR so that a restart finds its port free, but not
    // SO_REUSEPORT: a second server on a taken port must fail, not share it.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, Backlog()) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *bound_port = address.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

// As many open files as the system lets this process have; the number of
// connections held at once follows from it.
unsigned ConnectionLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kMaxConnections + 64);
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  const rlim_t open = files.rlim_cur > 128 ? files.rlim_cur - 64 : 64;
  return static_cast<unsigned>(std::min(open, kMaxConnections));
}

// With --history, the database opened and read as the workers will: 0,
// or its exit code with the reason told.
int CheckedHistory(const Settings& settings) {
  if (settings.history_path.empty()) return 0;
  std::string message;
  const int code = CheckHistory(settings.history_path, &message);
  if (code != 0) std::fprintf(stderr, "kelpieweb: %s\n", names::PrintableName(message).c_str());
  return code;
}

// The server's malloc: an arena for each polling thread and one for the
// rest, so that answering threads never wait on each other's arena lock
// (with four arenas shared by more threads the lock's waits and wake-ups
// were a fifth of the server's time) while the number stays bounded by the
// threads; and since an answer takes and gives back some hundred KiB (its
// index and list reads), each arena keeps up to 4 MiB free rather than
// handing its top back to the system after every answer and faulting it in
// again with the next.
void TuneMemory(unsigned polling_threads) {
  mallopt(M_ARENA_MAX, static_cast<int>(polling_threads) + 1);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

int Serve(const Command& command) {
  const std::string program = "kelpieweb";
  // Signals are taken by this thread with sigwait; every other thread,
  // made after this, has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  {
    // A bad KELPIE_MEMORY is a bad setting: said once, at the start.
    std::unique_ptr<Platform> probe;
    HostOptions options;
    options.profile = HostProgramProfile("kelpieweb");
    if (MakeHostPlatform(options, &probe) != 0) {
      std::fprintf(stderr, "%s: bad KELPIE_MEMORY setting\n", program.c_str());
      return kExitUsage;
    }
  }

  if (const int code = CheckedHistory(command.settings); code != 0) return code;

  int port = 0;
  const int listen_fd = Listen(command.host, command.port, &port);
  if (listen_fd < 0) {
    std::fprintf(stderr, "%s: cannot listen on %s:%d (the address is in use, not this host's, "
                 "or the port needs privileges)\n",
                 program.c_str(), names::PrintableName(command.host).c_str(), command.port);
    return kExitCannotListen;
  }

  ServerState state;
  state.settings = command.settings;
  state.settings.listings = &state.listings;
  // The polling threads: one for each processor this process may run on.
  cpu_set_t cpus;
  const unsigned usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                              ? static_cast<unsigned>(CPU_COUNT(&cpus))
                              : std::thread::hardware_concurrency();
  const unsigned threads = std::clamp(usable, 2u, 32u);
  TuneMemory(threads);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC, 0, nullptr, nullptr,
      &OnRequest, &state,
      MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listen_fd),
      MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(),
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
      MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, &state,
      MHD_OPTION_URI_LOG_CALLBACK, &OnRequestLine, &state,
      MHD_OPTION_NOTIFY_COMPLETED, &OnAnswered, &state,
      MHD_OPTION_END);
  if (daemon == nullptr) {
    close(listen_fd);
    std::fprintf(stderr, "%s: cannot listen on %s:%d (the server cannot start its threads)\n",
                 program.c_str(), command.host.c_str(), command.port);
    return kExitCannotListen;
  }
  const bool v6 = command.host.find(':') != std::string::npos;
  std::fprintf(stderr, "%s: listening on http://%s%s%s:%d/\n", program.c_str(), v6 ? "[" : "",
               names::PrintableName(command.host).c_str(), v6 ? "]" : "", port);
  std::fflush(stderr);

  {
    HeadWatch watch(state.connections);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // No new connections; the requests being answered finish.
    MHD_quiesce_daemon(daemon);
    state.connections.WaitIdle(std::chrono::seconds(kStopSeconds));
  }
  MHD_stop_daemon(daemon);
  close(listen_fd);
  std::fprintf(stderr, "%s: stopped\n", program.c_str());
  return kExitOk;
}

}  // namespace

int RunKelpieWeb(const std::vector<std::string>& args) {
  Command command;
  std::string message;
  if (!ParseCommand(args, &command, &message)) {
    std::fprintf(stderr, "kelpieweb: %s\n", names::PrintableName(message).c_str());
    std::fprintf(stderr, "usage: kelpieweb --serve [ADDRESS:PORT] [--index PATH] [--charset SET]"
                 " [--base-path PATH] [--trust-proxy] [--history FILE]\n");
    return kExitUsage;
  }
  if (command.action == Command::kHelp) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (command.action == Command::kVersion) {
    std::printf("kelpieweb %s\n", KELPIE_VERSION);
    return kExitOk;
  }
  return Serve(command);
}

}  // namespace kelpie::web
