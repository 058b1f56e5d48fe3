// kelpieweb's HTTP as a hostile client meets it: heads the protocol says to
// refuse, bodies, answers of every kind with the server's own headers, and
// the stop on each signal with answers in flight. All against the real
// server, over a raw connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/node_record_lists.h"
#include "tests/test_util.h"
#include "tests/web_fixture.h"

namespace kelpie::test {
namespace {

// A request that follows each asked one on the same connection: answered
// (200, then closed as it asks) only when the server kept the connection.
const char kNext[] = "GET /api/zones HTTP/1.1\r\nHost: kelpie\r\nConnection: close\r\n\r\n";

// The answers in a stream of bytes: each head, with its body by its
// Content-Length; what is left without a whole head is one answer more.
std::vector<std::string> SplitAnswers(std::string bytes) {
  std::vector<std::string> answers;
  while (!bytes.empty()) {
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
      answers.push_back(bytes);
      break;
    }
    const std::string length = HeaderOf(bytes.substr(0, end + 4), "Content-Length");
    size_t whole = end + 4 + (length.empty() ? 0 : std::stoul(length));
    whole = std::min(whole, bytes.size());
    answers.push_back(bytes.substr(0, whole));
    bytes.erase(0, whole);
  }
  return answers;
}

// Sends the bytes on a new connection and reads until the server closes
// it; false when it was still open after the read's bound.
bool Exchange(int port, const std::string& bytes, std::string* got) {
  RawConnection connection(port);
  if (!connection.ok()) return false;
  timeval most{20, 0};
  setsockopt(connection.fd(), SOL_SOCKET, SO_SNDTIMEO, &most, sizeof most);
  if (!connection.Send(bytes)) return false;
  return connection.ReadToEnd(got);
}

// The headers every answer of the server carries, as Got::security has them.
std::string SecurityOf(const std::string& answer) {
  std::string text;
  for (const char* name : {"Content-Security-Policy", "X-Content-Type-Options", "Referrer-Policy",
                           "X-Frame-Options"}) {
    text += std::string(name) + ": " + HeaderOf(answer, name) + "\n";
  }
  return text;
}

class WebHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    CompileBbs(dir_.path(), "122", RecordListOne());
    server_ = std::make_unique<Server>(dir_.path());
    ASSERT_GT(server_->port(), 0) << server_->err();
    normal_ = Get(*server_, "/api/zones");
    ASSERT_EQ(normal_.status, 200);
  }
  void TearDown() override { EXPECT_EQ(server_->Stop(), 0) << server_->err(); }

  TempDir dir_;
  std::unique_ptr<Server> server_;
  Got normal_;
};

std::string Smuggled() { return "GET /api/summary HTTP/1.1\r\nHost: kelpie\r\n\r\n"; }
std::string LongTarget(size_t size) { return "/api/zones?q=" + std::string(size, 'a'); }

struct Case {
  const char* what;
  std::string request;  // kNext follows it on the connection
  int status;
  bool kept;            // whether kNext is answered after it (else closed)
  const char* same_as;  // the path whose answer's body it must have, or null
};

// Every answer, refused or not, carries the security headers of a normal
// answer; a refused request gets its status and the connection closed
// with nothing more answered, smuggled requests included.
TEST_F(WebHttp, EachHeadGetsItsStatusOurHeadersAndWhatFollowsOnTheConnection) {
  const std::string host = "Host: kelpie\r\n";
  const std::string smuggled = Smuggled();
  const std::string length = std::to_string(smuggled.size());
  const Case cases[] = {
      {"a plain request", "GET /api/summary HTTP/1.1\r\n" + host + "\r\n", 200, true,
       "/api/summary"},
      {"HTTP/1.0 without Host", "GET /api/summary HTTP/1.0\r\n\r\n", 200, false, "/api/summary"},
      {"absolute form", "GET http://kelpie:8080/api/summary HTTP/1.1\r\n" + host + "\r\n", 200,
       true, "/api/summary"},
      {"absolute form, no path", "GET http://kelpie HTTP/1.1\r\n" + host + "\r\n", 200, true, "/"},
      {"two Content-Length, 0 first",
       "GET /api/zones HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: " + length +
           "\r\n\r\n" + smuggled,
       400, false, nullptr},
      {"two Content-Length, 0 last",
       "GET /api/zones HTTP/1.1\r\n" + host + "Content-Length: " + length +
           "\r\nContent-Length: 0\r\n\r\n" + smuggled,
       400, false, nullptr},
      {"two equal Content-Length",
       "GET /api/zones HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", 400,
       false, nullptr},
      {"Content-Length -1", "GET /api/zones HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n",
       400, false, nullptr},
      {"Content-Length past 64 bits",
       "GET /api/zones HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n",
       400, false, nullptr},
      {"Content-Length and Transfer-Encoding",
       "POST /api/zones HTTP/1.1\r\n" + host +
           "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
           "0\r\n\r\n",
       400, false, nullptr},
      {"HTTP/1.1 without Host", "GET /api/zones HTTP/1.1\r\n\r\n", 400, false, nullptr},
      {"two Host", "GET /api/zones HTTP/1.1\r\n" + host + host + "\r\n", 400, false, nullptr},
      {"NUL in a value",
       "GET /api/zones HTTP/1.1\r\n" + host + std::string("X-A: a\0b\r\n\r\n", 11), 400, false,
       nullptr},
      {"bare CR in a value", "GET /api/zones HTTP/1.1\r\n" + host + "X-A: a\rb\r\n\r\n", 400, false,
       nullptr},
      {"space before the colon", "GET /api/zones HTTP/1.1\r\nHost : kelpie\r\n\r\n", 400, false,
       nullptr},
      {"Transfer-Encoding with a space",
       "GET /api/zones HTTP/1.1\r\n" + host + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400,
       false, nullptr},
      {"a folded header line", "GET /api/zones HTTP/1.1\r\n" + host + "X-A: a\r\n b\r\n\r\n", 400,
       false, nullptr},
      {"%00 in /api/node/", "GET /api/node/2:201/101%00x HTTP/1.1\r\n" + host + "\r\n", 400, false,
       nullptr},
      {"%00 in /node/", "GET /node/2:201/101%00x HTTP/1.1\r\n" + host + "\r\n", 400, false,
       nullptr},
      {"%00 in /api/history/node/",
       "GET /api/history/node/2:201/101%00x HTTP/1.1\r\n" + host + "\r\n", 400, false, nullptr},
      {"%00 in an asset", "GET /style.css%00.txt HTTP/1.1\r\n" + host + "\r\n", 400, false,
       nullptr},
      {"a bad request line", "GET /api/zones HTTP/1.1 extra\r\n" + host + "\r\n", 400, false,
       nullptr},
      {"a target of no form", "GET api/zones HTTP/1.1\r\n" + host + "\r\n", 400, false, nullptr},
      {"HTTP/2.0", "GET /api/zones HTTP/2.0\r\n" + host + "\r\n", 505, false, nullptr},
      {"a 9 KiB target", "GET " + LongTarget(9 * 1024) + " HTTP/1.1\r\n" + host + "\r\n", 414,
       false, nullptr},
      {"a 40 KiB target", "GET " + LongTarget(40 * 1024) + " HTTP/1.1\r\n" + host + "\r\n", 414,
       false, nullptr},
      {"a 40 KiB header",
       "GET /api/zones HTTP/1.1\r\n" + host + "X-A: " + std::string(40 * 1024, 'a') + "\r\n\r\n",
       431, false, nullptr},
      {"a POST with its 500 KB body",
       "POST /search HTTP/1.1\r\n" + host + "Content-Length: 500000\r\n\r\n" +
           std::string(500000, 'x'),
       405, false, nullptr},
  };
  for (const Case& c : cases) {
    std::string got;
    EXPECT_TRUE(Exchange(server_->port(), c.request + kNext, &got)) << c.what << ": left open";
    const std::vector<std::string> answers = SplitAnswers(got);
    if (answers.empty()) {
      ADD_FAILURE() << c.what << ": no answer";
      continue;
    }
    const std::string& first = answers[0];
    EXPECT_EQ(StatusOf(first), c.status) << c.what << "\n" << first.substr(0, 300);
    EXPECT_EQ(SecurityOf(first), normal_.security) << c.what;
    // The server's own refusals are never kept; an answer is.
    EXPECT_EQ(HeaderOf(first, "Cache-Control"), c.status == 200 ? normal_.cache : "no-store")
        << c.what;
    EXPECT_EQ(HeaderOf(first, "Content-Type").empty(), false) << c.what;
    if (c.same_as != nullptr) {
      EXPECT_EQ(BodyOf(first), Get(*server_, c.same_as).body) << c.what;
    }
    if (c.status >= 400) {
      EXPECT_EQ(HeaderOf(first, "Connection"), "close") << c.what;
      EXPECT_EQ(BodyOf(first),
                "{\"error\":\"http\",\"message\":\"" + std::to_string(c.status) + "\"}\n")
          << c.what;
    }
    EXPECT_EQ(answers.size(), c.kept ? 2u : 1u) << c.what << "\n" << got.substr(0, 600);
    if (c.kept && answers.size() == 2) {
      EXPECT_EQ(StatusOf(answers[1]), 200) << c.what;
      EXPECT_EQ(BodyOf(answers[1]), normal_.body) << c.what;
    }
  }
}

// A BBS whose whole CSV export is several megabytes.
std::string BigList() {
  std::string list =
      ";A Big Nodelist for Friday, May 2, 2014 -- Day number 122 : 1\r\n"
      "Zone,2,Europe,Brussels,Zed_Coord,32-1-1,33600,CM\r\n";
  for (int net = 1; net <= 50; ++net) {
    list += "Host," + std::to_string(net) + ",Net_" + std::to_string(net) +
            ",Somewhere_Far_Away,Hank_Host,46-31-1,9600,CM,IBN\r\n";
    for (int node = 1; node <= 600; ++node) {
      const std::string n = std::to_string(node);
      list += "," + n + ",A_Rather_Long_BBS_Name_For_Node_Number_" + n +
              ",A_Town_With_A_Rather_Long_Name_Too," +
              std::string(1, static_cast<char>('A' + node % 26)) + "_Sysop_Of_Node_" + n +
              ",46-31-555-0199,33600,CM,XA,V34,V42b,IBN:node" + n + ".net" + std::to_string(net) +
              ".example.org,ITN:node" + n + ".example.org:2323\r\n";
    }
  }
  return list + "\x1a";
}

// A client that reads slowly through a small receive window.
int SlowReader(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int window = 16 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  timeval most{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &most, sizeof most);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// SIGTERM while two slow clients download a multi-megabyte export: both
// get it whole (it takes them longer than the old 5 seconds' grace, well
// within the stop's bound), then the server exits 0.
TEST(HeavyWebHttp, SigtermFinishesTheDownloadsInFlightWhole) {
  TempDir dir;
  CompileBbs(dir.path(), "122", BigList());
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string whole = Get(server, "/download/csv").body;
  ASSERT_GT(whole.size(), 4'000'000u);
  int fds[2];
  for (int& fd : fds) {
    fd = SlowReader(server.port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /download/csv HTTP/1.1\r\nHost: kelpie\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  std::string got[2];
  bool signalled = false;
  const auto start = std::chrono::steady_clock::now();
  // About 600 KB/s each: some 15 seconds for the export, more than the
  // kernel's buffers hold beyond the first 5.
  for (bool open[2] = {true, true}; open[0] || open[1];) {
    for (int i = 0; i < 2; ++i) {
      if (!open[i]) continue;
      char buffer[16 * 1024];
      const ssize_t n = recv(fds[i], buffer, sizeof buffer, 0);
      if (n <= 0) {
        open[i] = false;
        continue;
      }
      got[i].append(buffer, static_cast<size_t>(n));
      const size_t end = got[i].find("\r\n\r\n");
      if (end != std::string::npos && got[i].size() >= end + 4 + whole.size()) open[i] = false;
    }
    if (!signalled && got[0].size() > 200'000 && got[1].size() > 200'000) {
      kill(server.pid(), SIGTERM);
      signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(signalled);
  EXPECT_GT(seconds, 5.0) << "the downloads were not slow enough to show the stop's grace";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(StatusOf(got[i]), 200) << i;
    EXPECT_EQ(BodyOf(got[i]).size(), whole.size()) << i;
    EXPECT_TRUE(BodyOf(got[i]) == whole) << i;
    // Then closed: the stop takes no further request.
    char c;
    EXPECT_EQ(recv(fds[i], &c, 1, 0), 0) << i;
    close(fds[i]);
  }
  EXPECT_EQ(server.Stop(0), 0) << server.err();
  EXPECT_EQ(server.err().substr(server.err().size() - 19), "kelpieweb: stopped\n") << server.err();
}

// SIGHUP and SIGUSR1 each write their line and the server goes on; SIGQUIT
// stops it at once, exit 0.
TEST_F(WebHttp, EachSignalDoesWhatTheManualSays) {
  for (int signal_number : {SIGHUP, SIGUSR1, SIGHUP}) {
    kill(server_->pid(), signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Get(*server_, "/api/zones").status, 200) << signal_number;
  }
  // A connection left open shows in SIGUSR1's count.
  RawConnection idle(server_->port());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(server_->pid(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_->Stop(SIGQUIT), 0);
  const std::string& err = server_->err();
  EXPECT_TRUE(std::regex_search(
      err, std::regex("listening on [^\n]*\n"
                      "kelpieweb: SIGHUP: nothing to reload, each request reads the index afresh\n"
                      "kelpieweb: SIGUSR1: [0-9]+ connections open, [0-9]+ answers being sent\n"
                      "kelpieweb: SIGHUP: nothing to reload, each request reads the index afresh\n"
                      "kelpieweb: SIGUSR1: 1 connections open, 0 answers being sent\n"
                      "kelpieweb: stopped at once \\(SIGQUIT\\)\n$")))
      << err;
  // Stopped already: TearDown's stop finds it so.
  server_ = std::make_unique<Server>(dir_.path());
}

}  // namespace
}  // namespace kelpie::test
