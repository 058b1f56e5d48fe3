// kelpieweb over a nodelist that changed after the index: an answer is
// given where every line it shows is still where the index says, with a
// notice; the others get 503 alone, the operator told why in the log. The
// reference for every answer is kelpieview on a fresh compile of the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nodes/listing.h"
#include "platform/platform_wrapper.h"
#include "platform/profiles.h"
#include "tests/test_util.h"
#include "tests/web_fixture.h"
#include "web/answer.h"

namespace kelpie::test {
namespace {

constexpr int64_t kSecond = 1000000000;

// The server takes no list written in its last moments as settled (the
// host may still be writing it under the same stamp): the tests wait that
// out after each change they make.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

// A JSON answer as it comes from a list that changed after the index.
std::string Flagged(const std::string& json) {
  std::string out = json;
  out.insert(out.rfind('}'), ",\"list_changed_after_index\":true");
  return out;
}

const char kChecked[] =
    "<p class=\"notice\" id=\"list-changed\">The nodelist changed after the index was compiled; "
    "what is shown here was checked against it.</p>\n";
const char kListing[] =
    "<p class=\"notice\" id=\"list-changed\">The nodelist changed after the index was compiled: "
    "what is shown here was checked against it, but nodes it gained or moved may be missing "
    "until the index is compiled again.</p>\n";
const char kRefusedJson[] =
    "{\"error\":\"list_changed\",\"message\":\"This cannot be shown now: the nodelist changed "
    "after the index was compiled. Please try again later.\"}\n";
const char kRefusedText[] =
    "This cannot be shown now: the nodelist changed after the index was compiled. "
    "Please try again later.";

// A page as it comes from such a list: the notice first in its main part.
std::string Noticed(const std::string& page, const char* notice) {
  std::string out = page;
  const size_t main = out.find("<main>\n");
  if (main != std::string::npos) out.insert(main + 7, notice);
  return out;
}

// kelpieview --json's answer on a fresh compile of the list.
std::string Reference(const std::string& day, const std::string& lines,
                      const std::vector<std::string>& args) {
  TempDir fresh;
  CompileBbs(fresh.path(), day, lines);
  std::vector<std::string> all = {"--json"};
  all.insert(all.end(), args.begin(), args.end());
  const ProgramResult view = RunProgramIn(fresh.path(), KELPIEVIEW_PROGRAM, all);
  if (view.exit_code != 0) throw std::runtime_error("kelpieview: " + view.err);
  return view.out;
}

const std::string kZone = "Zone,1,Z1,Here,Zed_Zone,1-1,9600,CM\r\n";
const std::string kFive = ",5,Node_Five,Here,Fay_Five,1-5,9600,\r\n";
const std::string kSix = ",6,Node_Six,There,Sam_Six,1-6,9600,\r\n";
const std::string kSeven = ",7,Node_Seven,Far,Sue_Seven,1-7,9600,\r\n";

// Touched (same bytes, written after the index): every page and call
// answers as before, with the notice, and the next compile drops it.
TEST(WebChangedList, ATouchedListAnswersAsBeforeWithANotice) {
  TempDir dir;
  CompileBbs(dir.path(), "100", kZone + kFive + kSix);
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  struct Case {
    std::string path;
    const char* notice;  // null: JSON
  };
  const Case cases[] = {
      {"/api/node/1:1/5", nullptr},
      {"/api/net/1:1", nullptr},
      {"/api/zone/1", nullptr},
      {"/api/sysop?prefix=F", nullptr},
      {"/api/find?q=there", nullptr},
      {"/node/1:1/5", kChecked},
      {"/search?q=1:1/6", kChecked},
      {"/net/1:1", kListing},
      {"/zone/1", kListing},
      {"/search?q=Sam", kListing},
      {"/search?q=there&by=text", kListing},
      {"/node/1:1/9", kListing},
  };
  std::map<std::string, Got> before;
  for (const Case& c : cases) {
    before[c.path] = Get(server, c.path);
    ASSERT_EQ(before[c.path].status, c.path == "/node/1:1/9" ? 404 : 200) << c.path;
  }
  SetMtimeNs(dir / "NODELIST.100", MtimeNs(dir / "NLINDEX.SL2") + kSecond);
  Settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Got got = Get(server, c.path);
    EXPECT_EQ(got.status, before[c.path].status);
    EXPECT_EQ(got.body,
              c.notice ? Noticed(before[c.path].body, c.notice) : Flagged(before[c.path].body));
  }
  EXPECT_EQ(Get(server, "/api/node/1:1/5").body,
            Flagged(Reference("100", kZone + kFive + kSix, {"1:1/5"})));
  // The summary still says which list it is.
  EXPECT_NE(Get(server, "/api/summary").body.find("\"present\":true,\"changed_after_index\":true"),
            std::string::npos);
  EXPECT_NE(Get(server, "/").body.find("<td>present, changed after the index</td>"),
            std::string::npos);
  // A download is not checked line by line: refused, plainly.
  const Got csv = Get(server, "/download/csv");
  EXPECT_EQ(csv.status, 503);
  EXPECT_NE(csv.body.find(kRefusedText), std::string::npos) << csv.body;

  const ProgramResult compiled = RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  for (const char* path : {"/node/1:1/5", "/api/net/1:1"}) {
    EXPECT_EQ(Get(server, path).body, before[path].body) << path;
  }
  EXPECT_EQ(server.Stop(), 0) << server.err();
}

// Rewritten with node 6 moved after node 7: the index's offsets of 6 and 7
// now fall on each other's lines. Those answers are refused alone, the
// operator told which; node 5, still in its place, is answered.
TEST(WebChangedList, AMovedNodeIsRefusedAloneAndTheOthersAnswered) {
  TempDir dir;
  CompileBbs(dir.path(), "100", kZone + kFive + kSix + kSeven);
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string moved = kZone + kFive + kSeven + kSix;
  WriteFile(dir / "NODELIST.100", moved);
  SetMtimeNs(dir / "NODELIST.100", MtimeNs(dir / "NLINDEX.SL2") + kSecond);
  Settle();

  Got got = Get(server, "/api/node/1:1/5");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, Flagged(Reference("100", moved, {"1:1/5"})));
  for (const char* path :
       {"/api/node/1:1/6", "/api/node/1:1/7", "/api/net/1:1", "/api/sysop?prefix=S"}) {
    got = Get(server, path);
    EXPECT_EQ(got.status, 503) << path;
    EXPECT_EQ(got.body, kRefusedJson) << path;
  }
  for (const char* path : {"/node/1:1/6", "/net/1:1", "/search?q=1:1/7"}) {
    got = Get(server, path);
    EXPECT_EQ(got.status, 503) << path;
    EXPECT_NE(
        got.body.find("<p class=\"error\" id=\"error\">" + std::string(kRefusedText) + "</p>"),
        std::string::npos)
        << got.body;
    EXPECT_EQ(got.body.find("NODELIST"), std::string::npos)
        << "the visitor is not told the host's files";
  }
  got = Get(server, "/node/1:1/5");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find(kChecked), std::string::npos) << got.body;
  EXPECT_NE(got.body.find("<dd>Fay Five</dd>"), std::string::npos) << got.body;
  // A search shows what it can show right: Fay's line did not move.
  got = Get(server, "/search?q=Fay");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find(kListing), std::string::npos) << got.body;
  EXPECT_NE(got.body.find(NodeCell("1:1/5")), std::string::npos) << got.body;

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(
      server.err().find("kelpieweb: nodelist NODELIST.100 changed after the index was compiled, "
                        "and the entry of 1:1/6 no longer points at its line: that answer was not "
                        "given (503); run kelpie to compile the index again\n"),
      std::string::npos)
      << server.err();
}

// A net of 60 nodes whose node 30 has its sysop's name changed in place
// (same length, so no offset moves) over and over while clients ask: each
// answer is kelpieview's on a fresh compile of one of the two lists, with
// the notice once the list changed, or a refusal; never anything else.
TEST(WebChangedList, ALineChangedInPlaceUnderLoadIsAnsweredRightOrRefused) {
  auto net = [](const std::string& thirtieth) {
    std::string lines = "Zone,3,Z3,Here,Zed,1-1,9600,CM\r\nHost,30,Net30,Here,Hal,1-2,9600,\r\n";
    for (int i = 1; i <= 60; ++i) {
      lines += "," + std::to_string(i) + ",Sys_" + std::to_string(i) + ",Here," +
               (i == 30 ? thirtieth : "Pat_Page") + ",1-" + std::to_string(i) + ",9600,\r\n";
    }
    return lines;
  };
  const std::string first = net("Pat_Page"), second = net("Kim_Kerr");
  ASSERT_EQ(first.size(), second.size());
  TempDir dir;
  CompileBbs(dir.path(), "200", first);
  const std::vector<std::string> asked = {"3:30/29", "3:30/30", "3:30/31"};
  std::map<std::string, std::pair<std::string, std::string>> reference;
  for (const std::string& a : asked)
    reference[a] = {Reference("200", first, {a}), Reference("200", second, {a})};
  ASSERT_NE(reference["3:30/30"].first, reference["3:30/30"].second);

  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();
  server.Drain();  // a line for each answer refused
  std::atomic<bool> done{false};
  struct Tally {
    int first = 0, second = 0, refused = 0, other = 0;
    std::string sample;
  };
  std::vector<Tally> tallies(4);
  std::vector<std::thread> clients;
  for (size_t t = 0; t < tallies.size(); ++t) {
    clients.emplace_back([&, t] {
      Tally& tally = tallies[t];
      httplib::Client client = server.Client();
      client.set_keep_alive(true);
      for (size_t n = t; !done; ++n) {
        const std::string& a = asked[n % asked.size()];
        auto res = client.Get(("/api/node/" + a).c_str());
        const auto& [one, two] = reference[a];
        if (res && res->status == 200 && (res->body == one || res->body == Flagged(one))) {
          ++tally.first;
        } else if (res && res->status == 200 && res->body == Flagged(two)) {
          ++tally.second;
        } else if (res && res->status == 503 && res->body == kRefusedJson) {
          ++tally.refused;
        } else {
          ++tally.other;
          if (tally.sample.empty()) tally.sample = a + ": " + (res ? res->body : "no answer");
        }
      }
    });
  }
  // The writer rewrites the list in place, as an editor saving over it
  // does: the same file, its bytes written again from the start.
  std::mt19937 random(31);
  const std::string list = dir / "NODELIST.200";
  for (int round = 0; round < 24; ++round) {
    const std::string& text = round % 2 == 0 ? second : first;
    const int fd = open(list.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
  }
  done = true;
  for (std::thread& t : clients) t.join();
  Tally all;
  for (const Tally& t : tallies) {
    all.first += t.first;
    all.second += t.second;
    all.refused += t.refused;
    all.other += t.other;
    if (all.sample.empty()) all.sample = t.sample;
  }
  EXPECT_EQ(all.other, 0) << all.sample;
  EXPECT_GT(all.first, 0);
  EXPECT_GT(all.second, 0) << "the changed line is shown once it is checked";
  EXPECT_EQ(server.Stop(), 0);
}

// The real 1996 list with one line made longer in place, as an editor
// would leave it: the lines before it are answered, checked; the line and
// every line after it (their offsets all moved) are refused.
TEST(WebChangedList, TheReal1996ListEditedInPlace) {
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/nodelist.362";
  if (!FileExists(source)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  const std::string compiled = ReadFile(source);
  std::string edited = compiled;
  const std::string line = ",1042,Cool_Beans,Minneapolis_MN,";
  const size_t at = edited.find(line);
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, line.size(), ",1042,Cool_Beans_Cafe,Minneapolis_MN,");
  TempDir dir;
  CompileBbs(dir.path(), "362", compiled);
  WriteFile(dir / "NODELIST.362", edited);
  SetMtimeNs(dir / "NODELIST.362", MtimeNs(dir / "NLINDEX.SL2") + kSecond);
  Settle();
  Server server(dir.path());
  ASSERT_GT(server.port(), 0) << server.err();

  Got got = Get(server, "/api/node/1:282/1041");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, Flagged(Reference("362", edited, {"1:282/1041"})));
  got = Get(server, "/node/1:282/1041");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find(kChecked), std::string::npos) << got.body;
  for (const char* path : {"/api/node/1:282/1042", "/api/node/1:282/1043", "/api/node/2:5020/0",
                           "/api/net/1:282", "/api/find?q=moscow"}) {
    got = Get(server, path);
    EXPECT_EQ(got.status, 503) << path;
    EXPECT_EQ(got.body, kRefusedJson) << path;
  }
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(
      server.err().find("kelpieweb: nodelist NODELIST.362 changed after the index was compiled, "
                        "and the entry of 1:282/1042 no longer points at its line"),
      std::string::npos)
      << server.err();
}

// The host as a request sees it, but for one event: right after the list
// is first opened, a copy of the list as it was compiled is put back over
// it by name, with its old date (cp -p, then mv). The request reads the
// file it opened, the list written after the index, so that is the file
// it must judge.
class RestoredAfterOpen : public PlatformWrapper {
 public:
  RestoredAfterOpen(Platform* inner, std::string list, std::string copy)
      : PlatformWrapper(inner), list_(std::move(list)), copy_(std::move(copy)) {}
  int OpenReadOnly(const std::string& name, FileHandle* file) override {
    const int error = inner()->OpenReadOnly(name, file);
    const std::string tail = "NODELIST.100";
    if (error == kOk && !restored_ && name.size() >= tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
      restored_ = std::rename(copy_.c_str(), list_.c_str()) == 0;
    }
    return error;
  }
  bool restored() const { return restored_; }

 private:
  std::string list_, copy_;
  bool restored_ = false;
};

TEST(WebChangedList, AListIsJudgedByTheFileOpenedNotByItsName) {
  TempDir dir;
  const std::string compiled = kZone + kFive + kSix + kSeven;
  CompileBbs(dir.path(), "100", compiled);
  const int64_t index_time = MtimeNs(dir / "NLINDEX.SL2");
  WriteFile(dir / "RESTORED", compiled);
  SetMtimeNs(dir / "RESTORED", index_time - kSecond);
  WriteFile(dir / "NODELIST.100", kZone + kFive + kSeven + kSix);
  SetMtimeNs(dir / "NODELIST.100", index_time + kSecond);
  Settle();

  HostOptions options;
  options.profile = HostProgramProfile("kelpieweb");
  options.base_dir = dir.path();
  std::unique_ptr<Platform> host;
  ASSERT_EQ(MakeHostPlatform(options, &host), kOk);
  RestoredAfterOpen platform(host.get(), dir / "NODELIST.100", dir / "RESTORED");
  view::ListingCache listings;
  web::Settings settings;
  settings.listings = &listings;
  // Node 6's entry falls on node 7's line in the file opened.
  const web::Answer answer = web::Respond(platform, settings, "/api/node/1:1/6", {});
  ASSERT_TRUE(platform.restored());
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.body, kRefusedJson);
}

}  // namespace
}  // namespace kelpie::test
