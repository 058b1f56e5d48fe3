// What the history answers, apart from how it is shown: a node's timeline
// and a list's changes, read from a Store, and the one writer of their
// JSON, which kelpiehistory prints and kelpieweb serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chronicle/store.h"
#include "platform/json_writer.h"

namespace kelpie::history {

// What one answer may take: at most bytes of text, and no steady-clock
// millisecond past deadline (0: no end). A reading or a writer below that
// would pass either stops with kStoreFailed and a message saying which.
struct Budget {
  size_t bytes = SIZE_MAX;
  int64_t deadline = 0;
  // kStoreOk, or kStoreFailed with its message once written passes bytes
  // or the clock the deadline.
  Status Check(size_t written) const;
};
int64_t SteadyMilliseconds();

// A field of a node's line that differs between two versions, named as
// kelpiediff --report names it.
struct Change {
  std::string field, old_value, new_value;
};
std::vector<Change> ChangesBetween(const std::string& before, const std::string& after);

// One stretch of a node's timeline: the lists from first to last in which
// its line was line (held false: absent), with what changed from the
// stretch before (nothing after an absence).
struct Stretch {
  int first = 0, last = 0;
  bool held = false;
  std::string line;
  std::vector<Change> changes;
};

struct Timeline {
  std::string address;
  std::vector<Stretch> stretches;  // one per run of lists, from the first held to the last
};

// The node's timeline over lists (every list held, in order): kStoreOk,
// kStoreNothingHeld when no list held has it, or a store's code.
Status NodeTimeline(Store& store, const std::vector<HeldList>& lists, uint16_t zone, uint16_t net,
                    uint16_t node, Timeline* timeline, const Budget& budget = Budget());

// A node added, removed or changed in a list.
struct ChangedNode {
  uint16_t zone = 0, net = 0, node = 0;
  std::string address;
  std::string line;
  std::vector<Change> changes;  // of a changed node
};

struct ListChanges {
  int key = 0;
  int before = 0;  // the list before it, 0 when it is the first held
  std::vector<ChangedNode> added, removed, changed;
  size_t Count() const { return added.size() + removed.size() + changed.size(); }
};

// The changes of list key (held) against the one before it, within scope.
Status ChangesOfList(Store& store, const std::vector<HeldList>& lists, int key, const Scope& scope,
                     ListChanges* changes, const Budget& budget = Budget());

// The key of the list a word names among those held: 87 (the latest list
// of day 87), 2021-078 or 2020-03-27; 0 when it names none held, -1 when
// it is no day.
int ListNamed(const std::string& word, const std::vector<HeldList>& lists);

inline int YearOf(int key) { return key / 1000; }
inline int DayOfKey(int key) { return key % 1000; }
// "2020-087 (2020-03-27)"
std::string ListText(int key);

// The JSON, on one line without its line end: node --json's object,
// list --json's, and a list's year, day and ISO date.
std::string TimelineJson(const Timeline& timeline);
std::string ListChangesJson(const ListChanges& changes);
// The same within a budget: kStoreOk with the JSON in *json, or
// kStoreFailed with its message when it would pass the budget.
Status TimelineJson(const Timeline& timeline, const Budget& budget, std::string* json);
Status ListChangesJson(const ListChanges& changes, const Budget& budget, std::string* json);
void ListJson(text::JsonWriter& j, int key);
// The same object's fields alone, for a writer that adds more.
void ListFieldsJson(text::JsonWriter& j, int key);

}  // namespace kelpie::history
