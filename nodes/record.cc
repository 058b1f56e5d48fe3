// A node's record as JSON and as kelpieview's text shows it.
#include <string>
#include <vector>

#include "format/address.h"
#include "nodes/flag_meaning.h"
#include "nodes/query.h"
#include "platform/text.h"

namespace kelpie::view {

namespace {

using nodeline::Flags;

// A host that holds a colon is put in brackets, so "a:b" becomes "[a:b]" and its colons stay apart
// from the text around it.
std::string HostText(const nodeline::Service& s) {
  return s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
}

// The caller has just written the key, so a missing address must still put out null to give that
// key a value.
void OptionalAddress(Json& j, const std::optional<kelpie::Address>& a) {
  a ? j.String(FormatAddress(a->zone, a->net, a->node)) : j.Null();
}

// Adds its members to an object that the caller has opened and closes later. The arrays and the
// flag_groups object are written even when they are empty.
void FlagsJson(Json& j, const Flags& flags) {
  j.Key("internet").Open('[');
  for (const nodeline::Service& s : flags.internet) {
    j.Open('{').Key("service").String(s.service).Key("host");
    s.host.empty() ? j.Null() : j.String(s.host);
    j.Key("port").Number(s.port).Key("flag").String(s.flag).Close('}');
  }
  j.Close(']').Key("email").Open('[');
  for (const std::string& e : flags.email) j.String(e);
  j.Close(']').Key("online").Open('[');
  for (const nodeline::Online& o : flags.online) {
    j.Open('{').Key("flag").String(o.flag).Key("from").String(o.from).Key("to").String(o.to);
    // The key is left out when false, so a reader must take its absence as false.
    if (o.mail_hour) j.Key("mail_hour").Bool(true);
    j.Close('}');
  }
  j.Close(']').Key("flag_groups").Open('{');
  // The kind is both the index into groups and the source of the key, so groups needs an element
  // for every value below kFlagKinds.
  for (int kind = 0; kind < nodeline::kFlagKinds; ++kind) {
    j.Key(nodeline::FlagKindName(kind)).Open('[');
    for (const std::string& flag : flags.groups[kind]) j.String(flag);
    j.Close(']');
  }
  j.Close('}');
}

// Indent and label fill 12 columns: "Role" is followed by six blanks. A label over 10 characters
// would be cut by the resize, and one of exactly 10 would touch the text.
std::string Line(const char* label, const std::string& text) {
  std::string padded = std::string("  ") + label;
  padded.resize(12, ' ');
  return padded + text::Escaped(text, text::HighBytes::kKept) + "\n";
}

// The separator goes in only once out holds something, so empty parts at the front leave no stray
// separator.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

}  // namespace

// Keeps the order of flags.internet. Service "X" on port 5 gives "X h port 5" with host "h", and
// "X port 5, no host listed" without one.
std::vector<std::string> ServiceTexts(const Flags& flags) {
  std::vector<std::string> texts;
  for (const nodeline::Service& s : flags.internet) {
    texts.push_back(s.host.empty()
                        ? s.service + " port " + std::to_string(s.port) + ", no host listed"
                        : s.service + " " + HostText(s) + " port " + std::to_string(s.port));
  }
  return texts;
}

// An empty result means the list's head has no name; RecordText then drops its List line.
std::string NodeRecord::ListText() const {
  if (head.name.empty()) return "";
  // A negative day means none is known; day 0 is still shown.
  return head.name + " for " + head.date_text +
         (head.day >= 0 ? ", day " + std::to_string(head.day) : "");
}

// The values fill NodeRecord by position, so their order must match its members.
NodeRecord RecordOf(Lookup& lookup, const ListedNode& node) {
  const int nodelist = node.found.entry.nodelist;
  return NodeRecord{node, FlagsOf(node), lookup.index().NodelistFile(nodelist),
                    lookup.Head(nodelist), lookup.Domain(nodelist)};
}

void ListedNodeJson(Json& j, Lookup& lookup, const ListedNode& node) {
  const NodeRecord record = RecordOf(lookup, node);
  const nodeline::NodeLine& l = node.line;
  j.Open('{');
  NodeFieldsJson(j, lookup.index(), node.found);
  j.Key("role").String(nodeline::RoleName(l.role)).Key("listed_as").String(l.listed_as);
  j.Key("region");
  // Unlike RecordText, which drops a line without a value, the JSON keeps the key and writes null.
  node.region ? j.Number(*node.region) : j.Null();
  j.Key("hub");
  OptionalAddress(j, node.hub);
  j.Key("in_index").Bool(node.in_index);
  FlagsJson(j, record.flags);
  const nodeline::ListHead& head = record.head;
  j.Key("list").Open('{').Key("name").String(head.name).Key("day");
  head.day >= 0 ? j.Number(head.day) : j.Null();
  j.Key("date");
  head.date.empty() ? j.Null() : j.String(head.date);
  j.Key("date_text").String(head.date_text).Close('}');
  j.Key("domain").String(record.domain);
  j.Close('}');
}

std::string RecordText(Lookup& lookup, const ListedNode& node) {
  const NodeRecord record = RecordOf(lookup, node);
  const nodeline::NodeLine& l = node.line;
  const Flags& f = record.flags;
  std::string text = Line("Role", nodeline::RoleName(l.role));
  if (node.region) text += Line("Region", std::to_string(*node.region));
  if (node.hub) text += Line("Hub", FormatAddress(node.hub->zone, node.hub->net, node.hub->node));
  // A node both in the index and listed gets no Listed line; only the two mismatches are told.
  if (!node.in_index) {
    text += Line("Listed",
                 (l.listed_as.empty() ? "" : l.listed_as + ": ") + "listed, not in the BBS index");
  } else if (!node.listed) {
    text += Line("Listed", "in the BBS index; its net's listing does not hold the line");
  }
  const std::vector<std::string> services = ServiceTexts(f);
  if (!services.empty()) text += Line("Internet", Joined(services, "; "));
  if (!f.email.empty()) text += Line("E-mail", Joined(f.email, ", "));
  std::vector<std::string> online;
  for (const nodeline::Online& o : f.online) {
    online.push_back(o.from + "-" + o.to + " UTC" + (o.mail_hour ? " (zone mail hour)" : ""));
  }
  if (!online.empty()) text += Line("Online", Joined(online, ", "));
  std::vector<std::string> user;
  // Of the flag groups, the text shows only the user and unknown ones, while FlagsJson writes
  // every kind.
  for (const std::string& flag : f.groups[nodeline::kUser]) {
    // A null meaning leaves the flag to stand alone, without parentheses.
    const char* meaning = CoordinatorMeaning(flag);
    user.push_back(meaning ? flag + " (" + meaning + ")" : flag);
  }
  if (!user.empty()) text += Line("User", Joined(user, ", "));
  if (!f.groups[nodeline::kUnknown].empty())
    text += Line("Unknown", Joined(f.groups[nodeline::kUnknown], ","));
  const std::string list = record.ListText();
  if (!list.empty()) text += Line("List", list);
  return text;
}

}  // namespace kelpie::view
