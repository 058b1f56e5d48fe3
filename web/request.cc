// An answer's request: its query's values, and the index opened for it.
#include "web/request.h"

#include <memory>
#include <string>

#include "format/config_layout.h"
#include "format/index_layout.h"
#include "index/location.h"
#include "nodes/command.h"
#include "nodes/line_check.h"
#include "platform/read_only_platform.h"
#include "run/end.h"
#include "web/api.h"
#include "web/caching.h"
#include "web/page.h"

namespace kelpie::web {

using view::IndexView;

namespace {

// The platform of one request: read-only, and what the reading code would
// tell standard error is kept for the answer instead.
class RequestPlatform : public ReadOnlyPlatform {
 public:
  explicit RequestPlatform(Platform& inner) : ReadOnlyPlatform(inner) {}
  void WriteErrorLine(const std::string& line) override { last_error_ = line; }
  int WriteConsole(const void*, size_t) override { return kOk; }
  const std::string& last_error() const { return last_error_; }

 private:
  std::string last_error_;
};

// What a visitor is told of an answer that cannot be shown right.
const char kNotShown[] =
    "This cannot be shown now: the nodelist changed after the index was compiled. "
    "Please try again later.";
// What a page from a list that changed after the index says, above all
// else: that what it shows was checked, or that it may miss nodes.
const char kCheckedNotice[] =
    "<p class=\"notice\" id=\"list-changed\">The nodelist changed after the index was compiled; "
    "what is shown here was checked against it.</p>\n";
const char kMayMissNodesNotice[] =
    "<p class=\"notice\" id=\"list-changed\">The nodelist changed after the index was compiled: "
    "what is shown here was checked against it, but nodes it gained or moved may be missing "
    "until the index is compiled again.</p>\n";

// An answer from a list that changed after the index, with its notice: on
// a page above its main text, in JSON as list_changed_after_index.
Answer Noticed(Answer answer, const Trust& trust, bool json) {
  if (json) {
    const size_t close = answer.body.rfind('}');
    if (close != std::string::npos) answer.body.insert(close, ",\"list_changed_after_index\":true");
    return answer;
  }
  const size_t main = answer.body.find("<main>\n");
  if (main != std::string::npos) {
    answer.body.insert(main + 7, trust.may_miss_nodes() ? kMayMissNodesNotice : kCheckedNotice);
  }
  return answer;
}

}  // namespace

// The query's value of key ("" when not given), in *value; a failure when
// it is longer than kMaxQuery.
bool QueryValue(const std::multimap<std::string, std::string>& query, const std::string& key,
                std::string* value, Failure* failure) {
  auto found = query.find(key);
  *value = found == query.end() ? "" : found->second;
  if (value->size() > kMaxQuery) {
    *failure = {400, "bad_request",
                key + " is longer than " + std::to_string(kMaxQuery) + " characters"};
    return false;
  }
  return true;
}

// page=N, from 1; 1 when not given.
bool PageOf(const std::multimap<std::string, std::string>& query, int64_t* page, Failure* failure) {
  std::string text;
  if (!QueryValue(query, "page", &text, failure)) return false;
  *page = 1;
  if (text.empty()) return true;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 1000000) {
      *failure = {400, "bad_request", "page is a number from 1"};
      return false;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 1000000) {
    *failure = {400, "bad_request", "page is a number from 1"};
    return false;
  }
  *page = value;
  return true;
}

Answer WithIndex(Platform& host, const Settings& settings, bool hold_lists, bool json,
                 const IndexBody& body, const std::function<Answer(const Failure&)>& fail_page) {
  RequestPlatform guard(host);
  auto run = std::make_unique<view::ViewRun>(guard);
  run->domains = settings.domains;
  auto failed = [&](const Failure& failure) {
    return json ? JsonFailure(failure) : fail_page(failure);
  };
  // The index's place on this host, once known.
  std::string name;
  // The operator is told the error line on standard error; the answer
  // names the index as NLINDEX.SL2, never by its place on this host, and
  // without the program's name in front.
  auto reported = [&]() {
    std::string line = guard.last_error();
    if (!line.empty()) host.WriteErrorLine(line);
    if (name.empty()) {
      return std::string(kIndexName) + " cannot be found: " + kConfigName + " cannot be read";
    }
    const std::string front = std::string(host.profile().program_name) + ": ";
    if (line.compare(0, front.size(), front) == 0) line.erase(0, front.size());
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at)) {
      line.replace(at, name.size(), kIndexName);
      at += std::char_traits<char>::length(kIndexName);
    }
    return line.empty() ? std::string("the index cannot be read") : line;
  };
  try {
    name = settings.index_path;
    if (name.empty()) {
      if (!FindIndex(*run, run->index)) {
        return failed({503, "index_unavailable",
                       std::string(kIndexName) + " not found, neither here nor through RIVUV and " +
                           kConfigName});
      }
      name = run->index.IndexDir + kIndexName;
    }
    IndexView index(*run);
    index.Open(name);
    if (!index.layout().usable) {
      return failed(
          {503, "index_unavailable", "the index is damaged: " + index.layout().problems.back()});
    }
    if (hold_lists) {
      const std::vector<std::string> missing = index.HoldNodelists();
      if (!missing.empty()) {
        return failed({503, "index_out_of_date",
                       "the index is out of date: it names nodelist " +
                           ListFileName(missing.front()) + ", which is gone"});
      }
    }
    // Its entries point into the bytes each nodelist had when it was
    // compiled: for a list that changed since, what the answer shows is
    // checked against the list as it is now.
    Trust trust(host, hold_lists ? &index : nullptr, settings.listings);
    Answer answer = body(index, trust);
    trust.Unmoved();
    // The answer was made of the index and the lists it names, as opened.
    for (const FileStamp& stamp : view::StampsOf(index)) NoteStamp(stamp);
    if (trust.changed()) NoteNeverKept();
    if (!trust.problem().empty()) {
      host.WriteErrorLine(trust.problem());
      return failed({503, "list_changed", kNotShown});
    }
    return trust.changed() ? Noticed(std::move(answer), trust, json) : answer;
  } catch (const RunEnd&) {
    return failed({503, "index_unavailable", reported()});
  }
}

}  // namespace kelpie::web
