// kelpieweb from the command line to the exit code: the settings, the HTTP
// server (cpp-httplib) with its bounded pool of workers, each with its own
// platform, and the stop on a signal after the requests in flight.
#include "web/program.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "platform/profiles.h"
#include "platform/names.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "view/charset.h"
#include "view/command.h"
#include "web/answer.h"

namespace kelpie::web {

namespace {

const char kUsage[] =
    "usage: kelpieweb --serve [ADDRESS:PORT] [--index PATH] [--charset SET]\n"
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
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "\n"
    "Exit codes: 0 stopped by SIGTERM or SIGINT, 10 cannot listen on the\n"
    "address, 87 a bad command line.\n";

// Workers and connections: at most kWorkers requests are answered at once;
// at most kQueued accepted connections wait for a worker, and beyond that
// the server accepts no more until one is free (they wait in the backlog).
constexpr size_t kWorkers = 64;
constexpr size_t kQueued = 64;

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

// The workers: a fixed pool, a bounded queue of accepted connections; the
// accepting thread waits when the queue is full. Shutting down lets the
// workers finish what they hold and what is queued.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool() {
    for (size_t i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { Work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return jobs_.size() < kQueued || shutdown_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
        room_.notify_one();
      }
      fn();
    }
  }

  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  bool shutdown_ = false;
};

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

void Headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; "
                 "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cache-Control", "no-cache");
}

int Serve(const Command& command) {
  const std::string program = "kelpieweb";
  // Signals are taken by one thread with sigwait; every other thread,
  // made after this, has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A few malloc arenas for the workers, not one per thread: the size of
  // the process stays steady however the requests spread over the workers.
  mallopt(M_ARENA_MAX, 4);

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

  httplib::Server server;
  server.new_task_queue = [] { return new BoundedPool(); };
  server.set_keep_alive_max_count(100);
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  server.set_payload_max_length(8192);
  // SO_REUSEADDR so that a restart finds its port free, but not the
  // library's SO_REUSEPORT: a second server on a taken port must fail,
  // not share it.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const Settings settings = command.settings;
  auto handle = [settings](const httplib::Request& req, httplib::Response& res) {
    // The query as a form sends it ('+' a blank), parsed here from the
    // request target.
    const size_t mark = req.target.find('?');
    const std::multimap<std::string, std::string> query =
        ParseQuery(mark == std::string::npos ? "" : req.target.substr(mark + 1));
    const Answer answer = Respond(WorkerPlatform(), settings, req.path, query);
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type.c_str());
    Headers(res);
  };
  server.Get(".*", handle);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Errors the library finds itself (a request line too long, a method
    // not served): a short JSON answer.
    if (res.body.empty()) {
      res.set_content("{\"error\":\"http\",\"message\":\"" + std::to_string(res.status) + "\"}\n",
                      "application/json");
    }
    Headers(res);
  });

  int port = command.port;
  bool bound = false;
  if (port == 0) {
    port = server.bind_to_any_port(command.host);
    bound = port > 0;
  } else {
    bound = server.bind_to_port(command.host, port);
  }
  if (!bound) {
    std::fprintf(stderr, "%s: cannot listen on %s:%d (the address is in use, not this host's, "
                 "or the port needs privileges)\n",
                 program.c_str(), names::PrintableName(command.host).c_str(), command.port);
    return kExitCannotListen;
  }
  const bool v6 = command.host.find(':') != std::string::npos;
  std::fprintf(stderr, "%s: listening on http://%s%s%s:%d/\n", program.c_str(), v6 ? "[" : "",
               names::PrintableName(command.host).c_str(), v6 ? "]" : "", port);
  std::fflush(stderr);

  std::atomic<bool> finished{false};
  std::thread stopper([&server, &finished, stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // A signal that comes before the server runs waits for it to run.
    while (!server.is_running() && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();
  });
  const bool listened = server.listen_after_bind();
  finished = true;
  // The server has stopped: a signal came (or listening failed); make sure
  // the stopper ends either way.
  if (!listened) {
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  std::fprintf(stderr, "%s: stopped\n", program.c_str());
  return kExitOk;
}

}  // namespace

int RunKelpieWeb(const std::vector<std::string>& args) {
  Command command;
  std::string message;
  if (!ParseCommand(args, &command, &message)) {
    std::fprintf(stderr, "kelpieweb: %s\n", names::PrintableName(message).c_str());
    std::fprintf(stderr, "usage: kelpieweb --serve [ADDRESS:PORT] [--index PATH] [--charset SET]\n");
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
