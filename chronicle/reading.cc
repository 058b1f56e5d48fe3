// A node's timeline and a list's changes, and their JSON.
#include "chronicle/reading.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "files/list_file.h"
#include "format/address.h"
#include "lists/report.h"
#include "platform/json_writer.h"
#include "platform/text.h"

namespace kelpie::history {

// The steady clock never steps back, so a change of the system's time cannot shorten or stretch a
// deadline. A deadline has to be made from this same clock, as its value now plus the time
// allowed.
int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both limits are inclusive: text of exactly bytes bytes still passes. Check(0) can never fail on
// size, so callers use it to test the time alone.
Status Budget::Check(size_t written) const {
  if (written > bytes) {
    return {kStoreFailed,
            "the answer would be more than " + std::to_string(bytes) + " bytes, and was stopped"};
  }
  if (deadline != 0 && SteadyMilliseconds() > deadline) {
    return {kStoreFailed, "the answer took longer than it may, and was stopped"};
  }
  return {};
}

std::string ListText(int key) {
  char day[16];
  // The key keeps the day as a plain number, 2020087 % 1000 = 87, so the leading zero has to be
  // put back.
  snprintf(day, sizeof day, "%03d", DayOfKey(key));
  return std::to_string(YearOf(key)) + "-" + day + " (" + IsoDate(YearOf(key), DayOfKey(key)) + ")";
}

void ListFieldsJson(text::JsonWriter& j, int key) {
  j.Key("year").Number(YearOf(key)).Key("day").Number(DayOfKey(key));
  j.Key("date").String(IsoDate(YearOf(key), DayOfKey(key)));
}

void ListJson(text::JsonWriter& j, int key) {
  j.Open('{');
  ListFieldsJson(j, key);
  j.Close('}');
}

// Compares the lines field by field in the order of kFieldNames, so the changes come out in that
// order; two equal lines give none.
std::vector<Change> ChangesBetween(const std::string& before, const std::string& after) {
  const std::vector<std::string> old_fields = nodediff::LineFields(before);
  const std::vector<std::string> new_fields = nodediff::LineFields(after);
  std::vector<Change> changes;
  for (size_t f = 0; f < nodediff::kFieldCount; ++f) {
    if (old_fields[f] != new_fields[f]) {
      changes.push_back({nodediff::kFieldNames[f], old_fields[f], new_fields[f]});
    }
  }
  return changes;
}

namespace {

void ChangesJson(text::JsonWriter& j, const std::vector<Change>& changes) {
  j.Open('[');
  for (const Change& change : changes) {
    j.Open('{').Key("field").String(change.field).Key("old").String(change.old_value);
    j.Key("new").String(change.new_value).Close('}');
  }
  j.Close(']');
}

// The changes are left empty; ChangesOfList fills them in for the nodes that changed.
ChangedNode ChangedNodeOf(const Version& v) {
  return {v.zone, v.net, v.node, FormatAddress(v.zone, v.net, v.node), v.line, {}};
}

// Writes the nodes as a JSON array, within the budget.
Status NodesJson(text::JsonWriter& j, const std::vector<ChangedNode>& nodes, bool with_changes,
                 const Budget& budget) {
  j.Open('[');
  for (const ChangedNode& n : nodes) {
    j.Open('{').Key("address").String(n.address).Key("line").String(n.line);
    if (with_changes) ChangesJson(j.Key("changes"), n.changes);
    j.Close('}');
    // The size is that of the whole text so far, so the three arrays of a list's changes share one
    // limit. The check follows each node, so the text can pass the limit by one node at most
    // before it stops, and the array is then left open.
    if (Status status = budget.Check(j.Text().size()); !status.ok()) return status;
  }
  j.Close(']');
  return {};
}

// Every 256 steps of a loop, whether the budget's time is up.
Status EveryFewSteps(size_t step, const Budget& budget) {
  // The first check comes at step 255, the next at 511; a loop of fewer than 256 steps never reads
  // the clock here.
  return step % 256 == 255 ? budget.Check(0) : Status{};
}

}  // namespace

// Walks the lists and the node's versions side by side, both in order, and opens a new stretch
// whenever the version in force changes. With lists 10, 17, 24 and 31 and versions 10 to 17 and 31
// to 31, the stretches are 10 to 17 held, 24 absent and 31 held.
Status NodeTimeline(Store& store, const std::vector<HeldList>& lists, uint16_t zone, uint16_t net,
                    uint16_t node, Timeline* timeline, const Budget& budget) {
  std::vector<Version> own;  // in order of first
  if (Status status = store.OwnVersionsOf(zone, net, node, &own); !status.ok()) return status;
  timeline->address = FormatAddress(zone, net, node);
  timeline->stretches.clear();
  if (own.empty()) {
    return {kStoreNothingHeld, "no node " + timeline->address + " in any list held"};
  }
  // The version behind each stretch, null for an absence, pushed in step with timeline->stretches.
  // The pointers lead into own, which must not change during the walk.
  std::vector<const Version*> of_stretch;
  size_t at = 0;
  for (size_t step = 0; step < lists.size(); ++step) {
    if (Status status = EveryFewSteps(step, budget); !status.ok()) return status;
    const int key = lists[step].key();
    while (at < own.size() && own[at].last < key) ++at;
    // Null when the next version begins only after this list, or when none is left.
    const Version* v = at < own.size() && own[at].first <= key ? &own[at] : nullptr;
    // Comparing pointers also joins consecutive lists without the node, as both are null.
    if (!of_stretch.empty() && of_stretch.back() == v) {
      timeline->stretches.back().last = key;
      continue;
    }
    Stretch s;
    s.first = s.last = key;
    s.held = v != nullptr;
    if (v != nullptr) s.line = v->line;
    // The first stretch and one that follows an absence have no line to compare with, so their
    // changes stay empty.
    if (v != nullptr && !of_stretch.empty() && of_stretch.back() != nullptr) {
      s.changes = ChangesBetween(of_stretch.back()->line, v->line);
    }
    of_stretch.push_back(v);
    timeline->stretches.push_back(std::move(s));
  }
  return {};
}

Status TimelineJson(const Timeline& timeline, const Budget& budget, std::string* out) {
  text::JsonWriter j;
  j.Open('{').Key("address").String(timeline.address).Key("stretches").Open('[');
  for (const Stretch& s : timeline.stretches) {
    j.Open('{');
    ListJson(j.Key("first"), s.first);
    ListJson(j.Key("last"), s.last);
    j.Key("line");
    // An absent stretch gets null, which a reader can tell from an empty line.
    s.held ? j.String(s.line) : j.Null();
    ChangesJson(j.Key("changes"), s.changes);
    j.Close('}');
    // On failure the caller still gets the text so far, which is cut off and not valid JSON; only
    // the status tells.
    if (Status status = budget.Check(j.Text().size()); !status.ok()) {
      *out = j.Take();
      return status;
    }
  }
  j.Close(']').Close('}');
  *out = j.Take();
  return {};
}

std::string TimelineJson(const Timeline& timeline) {
  std::string json;
  // The default budget has no deadline and the largest size there is, so the status can be
  // dropped.
  TimelineJson(timeline, Budget(), &json);
  return json;
}

// A version that starts in this list is an added or a changed node; one that ended in the list
// before with no successor here is a removed node. Versions that run on through both lists are
// unchanged and match neither query.
Status ChangesOfList(Store& store, const std::vector<HeldList>& lists, int key, const Scope& scope,
                     ListChanges* changes, const Budget& budget) {
  *changes = ListChanges();
  changes->key = key;
  for (const HeldList& list : lists) {
    // Relies on the lists being in order: the last key below this one stays. It remains 0 for the
    // first list held, and then ending stays empty and every node counts as added.
    if (list.key() < key) changes->before = list.key();
  }
  std::vector<Version> starting, ending;
  Status status = store.VersionsStarting(key, &starting, scope);
  if (status.ok() && changes->before != 0)
    status = store.VersionsEnding(changes->before, &ending, scope);
  if (!status.ok()) return status;
  using Key = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>;
  // The occurrence is part of the key, so that two lines with one address in the same list are
  // each paired with their own predecessor.
  auto key_of = [](const Version& v) { return Key{v.zone, v.net, v.node, v.occurrence}; };
  std::map<Key, const Version*> old_of;
  for (const Version& v : ending) old_of[key_of(v)] = &v;
  std::map<Key, bool> seen;
  for (size_t step = 0; step < starting.size(); ++step) {
    if (Status stop = EveryFewSteps(step, budget); !stop.ok()) return stop;
    const Version& v = starting[step];
    auto it = old_of.find(key_of(v));
    if (it == old_of.end()) {
      changes->added.push_back(ChangedNodeOf(v));
    } else {
      seen[key_of(v)] = true;
      changes->changed.push_back(ChangedNodeOf(v));
      changes->changed.back().changes = ChangesBetween(it->second->line, v.line);
    }
  }
  for (const Version& v : ending) {
    if (seen.count(key_of(v)) == 0) changes->removed.push_back(ChangedNodeOf(v));
  }
  return {};
}

Status ListChangesJson(const ListChanges& changes, const Budget& budget, std::string* json) {
  text::JsonWriter j;
  j.Open('{');
  ListJson(j.Key("list"), changes.key);
  j.Key("before");
  // Both arms must have one type, hence the cast of the writer's result to void.
  changes.before != 0 ? ListJson(j, changes.before) : void(j.Null());
  // The arrays are written until one fails; the text so far is handed over even then, with the
  // failing status.
  Status status = NodesJson(j.Key("added"), changes.added, false, budget);
  if (status.ok()) status = NodesJson(j.Key("removed"), changes.removed, false, budget);
  if (status.ok()) status = NodesJson(j.Key("changed"), changes.changed, true, budget);
  j.Close('}');
  *json = j.Take();
  return status;
}

std::string ListChangesJson(const ListChanges& changes) {
  std::string json;
  ListChangesJson(changes, Budget(), &json);
  return json;
}

int ListNamed(const std::string& word, const std::vector<HeldList>& lists) {
  // Gives -1 for an empty text, one longer than width or one with anything but digits. The width
  // also keeps the number well within what atoi can hold.
  auto number = [](const std::string& text, size_t width) {
    if (text.empty() || text.size() > width) return -1;
    for (char c : text) {
      if (c < '0' || c > '9') return -1;
    }
    return std::atoi(text.c_str());
  };
  int year = 0, day = 0;
  const size_t dash = word.find('-');
  // Without a dash the word is a day alone, and year stays 0, which matches any year below.
  if (dash == std::string::npos) {
    day = number(word, 3);
  } else if (word.find('-', dash + 1) == std::string::npos) {
    year = number(word.substr(0, dash), 4);
    day = number(word.substr(dash + 1), 3);
  } else {
    const size_t second = word.find('-', dash + 1);
    year = number(word.substr(0, dash), 4);
    const int month = number(word.substr(dash + 1, second - dash - 1), 2);
    const int mday = number(word.substr(second + 1), 2);
    // The date is converted only when all three parts are positive: 2020-03-27 becomes day 31 + 29
    // + 27 = 87. A third dash ends up in the last part, which number refuses.
    day = year > 0 && month > 0 && mday > 0 ? DayOfDate(year, month, mday) : -1;
  }
  if (day <= 0 || day > 366 || year < 0) return -1;
  int found = 0;
  for (const HeldList& list : lists) {
    // The loop does not stop at a match: the lists are in order, so for a day alone the latest
    // year's list wins.
    if (list.day == day && (year == 0 || list.year == year)) found = list.key();
  }
  return found;
}

}  // namespace kelpie::history
