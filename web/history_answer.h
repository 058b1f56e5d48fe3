// kelpieweb's answers from the history database (--history): a node's
// timeline on its page, the latest list's changes on the home page, the
// API's history calls and the Atom feeds of a net's or a zone's changes.
// Each worker thread reads the database through a read-only connection of
// its own, opened on its first history request and kept; a failed read
// drops it, and the next request opens it again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "web/answer.h"

namespace kelpie::web {

// kelpieweb's exit codes for a history database it cannot serve, told at
// the start: the codes kelpiehistory gives for the same.
constexpr int kExitHistoryMissing = 2;      // no such file
constexpr int kExitHistoryNotOurs = 23;     // not a kelpiehistory database, or no history yet
constexpr int kExitHistoryNewer = 24;       // of a newer kelpiehistory
constexpr int kExitHistoryUnreadable = 27;  // cannot be read (see kelpieweb(1) for what it needs)

// The most a request's reads of the history may take, from its start to
// its answer written (its SQL, its reading and its JSON or HTML), and the
// most bytes that answer may hold: the changes of a world list of 34,000
// nodes against one with none of them in common are 4 MB of JSON, so only a
// damaged or hostile database comes near it. Past either the answer is 503.
// Then the lists a feed looks back over and the entries it holds, the nodes
// an entry names, the nodes of each kind the home page shows, and the
// stretches a node's page shows.
constexpr int kHistoryMilliseconds = 2000;
constexpr size_t kHistoryAnswerBytes = 32 * 1024 * 1024;
constexpr size_t kFeedLists = 52;
constexpr size_t kFeedEntries = 20;
constexpr size_t kFeedNodes = 100;
constexpr size_t kLatestNodes = 20;
constexpr size_t kPageStretches = 200;

// Opens the database as a worker does and reads its lists: code 0, or one
// of the exit codes above with the message saying why.
Status CheckHistory(const std::string& path);

// /api/history/node/Z:N/F and /api/history/list/DAY (rest: what follows
// /api/history/): the JSON of kelpiehistory node --json and list --json.
// False with *failure when it cannot be answered.
bool ApiHistory(const Settings& settings, const std::string& rest, Answer* answer,
                Failure* failure);

// /feed/Z:N.atom and /feed/Z.atom (rest: what follows /feed/).
bool HistoryFeed(const Settings& settings, const std::string& rest, Answer* answer,
                 Failure* failure);

// A page's link to the feed of a zone or a net (scope: "2" or "2:5020"),
// for a browser or a reader to find it; "" when the site has no history.
std::string FeedLink(const Settings& settings, const std::string& scope);

// The history's sections of the node's page and of the home page; "" when
// the site has no history.
std::string NodeHistoryHtml(const Settings& settings, uint16_t zone, uint16_t net, uint16_t node);
std::string LatestChangesHtml(const Settings& settings);

}  // namespace kelpie::web
