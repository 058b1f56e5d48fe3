// JSON as kelpieview and kelpieweb write it.
#include "nodes/json.h"

#include "format/bytes.h"
#include "format/index_layout.h"
#include "index/index.h"
#include "index/location.h"
#include "nodes/command.h"
#include "platform/text.h"

namespace kelpie::view {

// Names the index as it was opened; the other overload lets a caller show a different name.
void SummaryJson(Json& j, IndexView& index) { SummaryJson(j, index, index.layout().name); }

// Wants a usable index, since SummaryOf goes through the table. Some keys are written only when
// they say something out of the ordinary, so a reader must take a missing changed_after_index as
// false and a missing split_found as true.
void SummaryJson(Json& j, IndexView& index, const std::string& shown_name) {
  const Layout& layout = index.layout();
  const IndexSummary summary = SummaryOf(index);
  j.Open('{').Key("index").String(shown_name).Key("length").Number(layout.length);
  j.Key("first_entry_offset").Number(layout.first_entry_offset);
  j.Key("nodelists").Open('[');
  for (const SummaryNodelist& nodelist : summary.nodelists) {
    const TableEntryFields& entry = nodelist.entry;
    j.Open('{').Key("number").Number(nodelist.number);
    // A cleared slot keeps its place in the array, so nodelist k is always element k - 1.
    if (entry.cleared()) {
      j.Key("cleared").Bool(true).Close('}');
      continue;
    }
    j.Key("path").String(entry.path).Key("extension").String(entry.extension);
    j.Key("file").String(entry.file());
    j.Key("highest_zone").Number(entry.highest_zone);
    j.Key("present").Bool(nodelist.present);
    if (nodelist.changed) j.Key("changed_after_index").Bool(true);
    j.Close('}');
  }
  j.Close(']').Key("flag").Number(layout.flag);
  j.Key("node_section").Open('{').Key("offset").Number(layout.first_entry_offset);
  j.Key("entries").Number(layout.node_count).Close('}');
  j.Key("name_section").Open('{').Key("offset").Number(summary.name_section_offset);
  j.Key("entries").Number(layout.name_count).Close('}');
  j.Key("split").String(layout.split_by_sign ? "sign" : "walk");
  if (!layout.split_found) j.Key("split_found").Bool(false);
  // length_ok speaks only of stray bytes; the other entries in layout.problems are not written
  // here.
  j.Key("stray_bytes").Number(layout.stray_bytes).Key("length_ok").Bool(layout.stray_bytes == 0);
  j.Close('}');
}

// Writes keys and values without braces, so the caller must have opened an object, as NodeJson
// does. The line's fields are split from the rest already held in found; nothing is read from the
// list.
void NodeFieldsJson(Json& j, IndexView& index, const FoundNode& found) {
  const Entry& e = found.entry;
  const RestFields fields = SplitRest(found.rest);
  j.Key("address").String(FormatAddress(e.zone, e.net, e.node));
  j.Key("zone").Number(e.zone).Key("net").Number(e.net).Key("node").Number(e.node);
  // The number is the decoded one, the same for an entry of either section. The file is an empty
  // string when the table holds no such list.
  j.Key("nodelist").Number(e.nodelist).Key("file").String(index.NodelistFile(e.nodelist));
  j.Key("rest_offset").Number(e.rest_offset).Key("rest_length").Number(e.rest_length);
  j.Key("system").String(fields.system).Key("location").String(fields.location);
  j.Key("sysop").String(fields.sysop).Key("phone").String(fields.phone);
  j.Key("speed").String(fields.speed).Key("flags").String(fields.flags);
}

void NodeJson(Json& j, IndexView& index, const FoundNode& found) {
  j.Open('{');
  NodeFieldsJson(j, index, found);
  j.Close('}');
}

}  // namespace kelpie::view
