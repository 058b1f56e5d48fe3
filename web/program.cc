// kelpieweb from the command line to the exit code: the settings, the
// socket, the HTTP server (web/http_server.h) and its pool of threads, each
// thread with its own platform, and what each signal does.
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
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "nodes/charset.h"
#include "nodes/command.h"
#include "nodes/query.h"
#include "platform/names.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/profiles.h"
#include "web/answer.h"
#include "web/history_answer.h"
#include "web/http_server.h"

namespace kelpie::web {

namespace {

const char kUsage[] =
    "usage: kelpieweb --serve [ADDRESS:PORT] [--index PATH] [--charset SET]\n"
    "                 [--base-path PATH] [--trust-proxy] [--public-url URL]\n"
    "                 [--history FILE] [--domain [LIST=]DOMAIN]...\n"
    "\n"
    "Serves the nodelist index NLINDEX.SL2 of the BBS (found in the current\n"
    "directory, or through RIVUV and CONFIG.SL2) as a web page and a JSON API,\n"
    "read-only. Each request reads the index as it stands then.\n"
    "\n"
    "  --serve [ADDRESS:PORT]  listen there (default 127.0.0.1:8080; port 0\n"
    "                  picks a free one); runs until SIGTERM or SIGINT (the\n"
    "                  answers being sent finish, for up to 30 s) or SIGQUIT\n"
    "                  (at once); SIGHUP and SIGUSR1 say a line and go on\n"
    "  --index PATH    read this index instead of the one found\n"
    "  --charset SET   the nodelists' bytes above 0x7F: cp437 (the default),\n"
    "                  cp866 or latin1\n"
    "  --base-path PATH  the site's place under its host (/nodelist/): every\n"
    "                  link starts with it; answered with it and without it\n"
    "  --public-url URL  the site's address as the world reaches it\n"
    "                  (https://bbs.example.org/nodelist/), for what must be\n"
    "                  absolute (the feeds' links, the sitemap); its path is\n"
    "                  the base path; without it the feeds' links are made\n"
    "                  from the request's Host\n"
    "  --trust-proxy   take the base path from X-Forwarded-Prefix when a\n"
    "                  request has it (only behind a proxy that sets it)\n"
    "  --history FILE  also serve the history kelpiehistory keeps in FILE, read-only:\n"
    "                  each node's timeline on its page, the latest list's changes\n"
    "                  on the home page, /api/history/node/Z:N/F,\n"
    "                  /api/history/list/DAY and the feeds /feed/Z:N.atom, /feed/Z.atom\n"
    "  --domain [LIST=]DOMAIN  the domain of the list LIST (its file or its\n"
    "                  number in the nodelist table), of every list without\n"
    "                  LIST=; a list's domain is otherwise the network its\n"
    "                  first line names, or its file's name (NODELIST: fidonet)\n"
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "\n"
    "Exit codes: 0 stopped by SIGTERM, SIGINT or SIGQUIT, 10 cannot listen on the\n"
    "address, 87 a bad command line; with --history, at the start: 2 no such\n"
    "file, 23 not a kelpiehistory database (or no history yet), 24 a database\n"
    "of a newer kelpiehistory, 27 it cannot be read (a reader needs its -shm\n"
    "file, or a directory it may write in).\n";

// The connections held at once at most (fewer when the file limit is lower).
constexpr rlim_t kMaxConnections = 16384;
// On SIGTERM or SIGINT, the answers being sent get this long to go out whole.
constexpr std::chrono::seconds kStopGrace{30};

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

// An http or https URL of a host (a name, an IPv4 address or an IPv6 one in
// brackets) with an optional port and path: *url as it is written into
// answers (the path a base path), *path its path.
bool ParsePublicUrl(const std::string& text, std::string* url, std::string* path) {
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return false;
  const std::string scheme = text.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return false;
  const size_t host_start = scheme_end + 3;
  const size_t slash = text.find('/', host_start);
  const std::string host = text.substr(host_start, slash - host_start);
  if (host.empty() || host.size() > 255) return false;
  const bool bracketed = host[0] == '[';
  const size_t port_colon = host.rfind(':');
  const bool has_port =
      port_colon != std::string::npos && (!bracketed || port_colon > host.find(']'));
  const std::string name = has_port ? host.substr(0, port_colon) : host;
  const std::string port = has_port ? host.substr(port_colon + 1) : "";
  if (name.empty() || (has_port && (port.empty() || port.size() > 5))) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  const char* allowed = bracketed ? "0123456789abcdefABCDEF:.[]" : nullptr;
  for (char c : name) {
    const bool ok = allowed != nullptr
                        ? std::strchr(allowed, c) != nullptr
                        : (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
    if (!ok) return false;
  }
  if (bracketed && (name.back() != ']' || std::count(name.begin(), name.end(), '[') != 1))
    return false;
  if (!NormalBasePath(slash == std::string::npos ? "/" : text.substr(slash), path)) return false;
  *url = scheme + "://" + host + *path;
  return true;
}

bool ParseCommand(const std::vector<std::string>& args, Command* command, std::string* message) {
  bool serve = false, base_given = false;
  std::string public_path;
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
    base_given = true;
    if (NormalBasePath(path, &command->settings.base_path)) return true;
    *why = "not a base path (letters, digits and -._~/ only): " + path;
    return false;
  });
  parser.Value("--public-url", [&](const std::string& text, std::string* why) {
    if (ParsePublicUrl(text, &command->settings.public_url, &public_path)) return true;
    *why =
        "not a public URL (http:// or https://, a host, a port and a path of letters, digits and "
        "-._~/): " +
        text;
    return false;
  });
  parser.Flag("--trust-proxy", &command->settings.trust_proxy);
  parser.Value("--history", [&](const std::string& path, std::string* why) {
    if (path.empty()) *why = "--history needs a file";
    command->settings.history_path = path;
    return !path.empty();
  });
  parser.Value("--domain", [&](const std::string& text, std::string* why) {
    view::DomainSetting setting;
    if (!view::ParseDomainSetting(text, &setting, why)) return false;
    command->settings.domains.push_back(setting);
    return true;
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
  // The public URL's path is where the site lies under its host: the base
  // path, when none is given; one given must be the same.
  if (!command->settings.public_url.empty()) {
    if (!base_given) command->settings.base_path = public_path;
    if (command->settings.base_path != public_path) {
      *message = "--public-url's path " + public_path + " is not the base path " +
                 command->settings.base_path;
      return false;
    }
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

// The settings of one request: behind a trusted proxy, the base path its
// X-Forwarded-Prefix gives (one that is no base path is not taken).
Settings SettingsFor(const Settings& settings, const HttpRequest& request) {
  Settings own = settings;
  if (settings.trust_proxy && request.forwarded_prefix != nullptr) {
    NormalBasePath(*request.forwarded_prefix, &own.base_path);
  }
  if (request.host != nullptr) own.request_host = *request.host;
  if (request.accept != nullptr) own.request_accept = *request.accept;
  return own;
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
  const Status checked = CheckHistory(settings.history_path);
  if (!checked.ok())
    std::fprintf(stderr, "kelpieweb: %s\n", names::PrintableName(checked.message).c_str());
  return checked.code;
}

// The server's malloc: an arena for each thread of the pool and one for the
// rest, so that answering threads never wait on each other's arena lock
// (with four arenas shared by more threads the lock's waits and wake-ups
// were a fifth of the server's time) while the number stays bounded by the
// threads; and since an answer takes and gives back some hundred KiB (its
// index and list reads), each arena keeps up to 4 MiB free rather than
// handing its top back to the system after every answer and faulting it in
// again with the next.
void TuneMemory(unsigned threads) {
  mallopt(M_ARENA_MAX, static_cast<int>(threads) + 1);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

// The signals this thread takes with sigwait; every other thread, made
// after this, has them blocked.
sigset_t TakenSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signals;
}

// Serves until a signal stops it: SIGTERM and SIGINT after the answers
// being sent (for up to kStopGrace), SIGQUIT at once; SIGHUP and SIGUSR1
// each say their line and the server goes on.
void ServeUntilStopped(HttpServer& server, const sigset_t& signals) {
  for (;;) {
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    if (signal_number == SIGHUP) {
      std::fprintf(stderr,
                   "kelpieweb: SIGHUP: nothing to reload, each request reads the index afresh\n");
    } else if (signal_number == SIGUSR1) {
      std::fprintf(stderr, "kelpieweb: SIGUSR1: %zu connections open, %zu answers being sent\n",
                   server.OpenConnections(), server.AnswersBeingSent());
    } else if (signal_number == SIGQUIT) {
      server.Stop(std::chrono::seconds(0));
      std::fprintf(stderr, "kelpieweb: stopped at once (SIGQUIT)\n");
      return;
    } else {
      server.Stop(kStopGrace);
      std::fprintf(stderr, "kelpieweb: stopped\n");
      return;
    }
    std::fflush(stderr);
  }
}

int Serve(const Command& command) {
  const std::string program = "kelpieweb";
  const sigset_t signals = TakenSignals();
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
    std::fprintf(stderr,
                 "%s: cannot listen on %s:%d (the address is in use, not this host's, "
                 "or the port needs privileges)\n",
                 program.c_str(), names::PrintableName(command.host).c_str(), command.port);
    return kExitCannotListen;
  }
  Settings settings = command.settings;
  view::ListingCache listings;
  settings.listings = &listings;
  // The threads: one for each processor this process may run on.
  cpu_set_t cpus;
  const unsigned usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                              ? static_cast<unsigned>(CPU_COUNT(&cpus))
                              : std::thread::hardware_concurrency();
  const unsigned threads = std::clamp(usable, 2u, 32u);
  TuneMemory(threads);
  std::unique_ptr<HttpServer> server;
  try {
    server = std::make_unique<HttpServer>(
        listen_fd, threads, ConnectionLimit(), [&settings](const HttpRequest& r) {
          return Respond(WorkerPlatform(), SettingsFor(settings, r), r.path, ParseQuery(r.query));
        });
  } catch (const std::exception&) {
    std::fprintf(stderr, "%s: cannot listen on %s:%d (the server cannot start its threads)\n",
                 program.c_str(), names::PrintableName(command.host).c_str(), command.port);
    return kExitCannotListen;
  }
  const bool v6 = command.host.find(':') != std::string::npos;
  // The site's own address, under its base path.
  std::fprintf(stderr, "%s: listening on http://%s%s%s:%d%s\n", program.c_str(), v6 ? "[" : "",
               names::PrintableName(command.host).c_str(), v6 ? "]" : "", port,
               names::PrintableName(settings.base_path).c_str());
  std::fflush(stderr);
  ServeUntilStopped(*server, signals);
  return kExitOk;
}

}  // namespace

int RunKelpieWeb(const std::vector<std::string>& args) {
  Command command;
  std::string message;
  if (!ParseCommand(args, &command, &message)) {
    std::fprintf(stderr, "kelpieweb: %s\n", names::PrintableName(message).c_str());
    std::fprintf(stderr,
                 "usage: kelpieweb --serve [ADDRESS:PORT] [--index PATH] [--charset SET]"
                 " [--base-path PATH] [--trust-proxy] [--public-url URL] [--history FILE]"
                 " [--domain [LIST=]DOMAIN]...\n");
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
