// kelpieview from the command line to the exit code: finding the index,
// and the summary, the lookups and the check, as text or as JSON.
#include "view/program.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/config_layout.h"
#include "format/index_layout.h"
#include "index/index.h"
#include "index/location.h"
#include "nodelist/discovery.h"
#include "nodes/command.h"
#include "nodes/exit_codes.h"
#include "nodes/export.h"
#include "nodes/index_view.h"
#include "nodes/json.h"
#include "nodes/listing.h"
#include "nodes/lookup.h"
#include "nodes/query.h"
#include "nodes/userlist.h"
#include "platform/names.h"
#include "platform/read_only_platform.h"
#include "platform/text.h"
#include "run/console.h"
#include "run/end.h"
#include "view/check.h"

namespace kelpie::view {

namespace {

// Only a count of exactly 1 takes the singular, so Plural(0, "net", "nets") gives "0 nets".
std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Standard output. A reader that has gone (kelpieview ... | head) wants no
// more of it: the rest is not written, and the run ends as it would have,
// with its own exit code and no word on standard error.
void Write(ViewRun& run, const std::string& text) {
  // Asked before every write, so that once the reader has gone a caller that writes piece by
  // piece, as the export does, gets an immediate return for each further piece.
  if (text.empty() || run.os.OutputClosed()) return;
  const int error = run.os.WriteConsole(text.data(), text.size());
  // The closed state is asked for again because this write may itself be the one that met the gone
  // reader. Only an error with the output still open is reported.
  if (error != kOk && !run.os.OutputClosed()) ErrorStop(run, error, "writing", "CON");
}

// A node's fields, from the nodelist, as the text output shows them:
// control characters (ESC, BEL, a line end) as \xNN, so that no field can
// drive the terminal or break a line; bytes above 0x7F as they are, letters
// of the nodelist's code page.
std::string Printable(const std::string& text) {
  return text::Escaped(text, text::HighBytes::kKept);
}

// A path or an argument, as a message shows it (the C1 bytes escaped too).
std::string Quoted(const std::string& text) { return names::PrintableName(text); }

// Goes to standard error under the program's name, so that standard output carries only the
// answer, above all the single line of JSON.
void Complain(ViewRun& run, const std::string& line) {
  run.os.WriteErrorLine(std::string(run.os.profile().program_name) + ": " + line);
}

// The end of every answer from an index one of whose nodelists changed
// after it was compiled: one line naming the nodelist, and 16.
// Why the index cannot answer from nodelist file: it changed after the
// index, or the index is dated ahead of the clock, so no change can be told.
std::string OutOfDateText(IndexView& index, const std::string& file, ListChange change) {
  int64_t date = 0;
  // The date is read only when the index is ahead of the clock. When it cannot be had, the general
  // wording below is used for that case too.
  if (change == ListChange::kIndexAhead && index.IndexDate(&date)) {
    return Printable(index.layout().name) + " is dated " + FormatUtc(date) +
           ", ahead of this machine's clock, so whether nodelist " + Printable(file) +
           " changed after it cannot be told";
  }
  return "nodelist " + Printable(file) + " changed after " + Printable(index.layout().name) +
         " was compiled";
}

// Says the line and hands back the exit code, so that a caller can return the call itself. The
// summary and the check call it after their output; the lookups, the export and the user list are
// stopped by it before any output.
int OutOfDate(IndexView& index, const std::string& file, ListChange change) {
  Complain(index.run(), OutOfDateText(index, file, change) + ": run kelpie to compile it again");
  return kExitOutOfDate;
}

// The summary's word for a nodelist file.
std::string StateOf(const SummaryNodelist& nodelist) {
  // A missing file is settled first, so its changed mark is not looked at.
  if (!nodelist.present) return "missing";
  return nodelist.changed ? "present, changed after the index" : "present";
}

// The summary is shown whole, a nodelist that changed after the index
// marked so, and then ends as every answer from such an index ends.
int SummaryEnd(IndexView& index) {
  ListChange change = ListChange::kUnchanged;
  // An empty name means that no nodelist changed; otherwise change holds the reason, which picks
  // the wording of the complaint.
  const std::string changed = index.ChangedNodelist(&change);
  return changed.empty() ? kExitOk : OutOfDate(index, changed, change);
}

int Summary(IndexView& index, bool json, Charset charset) {
  ViewRun& run = index.run();
  const Layout& layout = index.layout();
  const bool length_ok = layout.stray_bytes == 0;
  // The JSON line is written whole before SummaryEnd, so an index out of date still gives its
  // summary on standard output, with the complaint on standard error and kExitOutOfDate as the
  // code.
  if (json) {
    Json j(charset);
    SummaryJson(j, index);
    Write(run, j.Line());
    return SummaryEnd(index);
  }
  const IndexSummary summary = SummaryOf(index);
  std::string text =
      "Index " + Quoted(layout.name) + ", " + Plural(layout.length, "byte", "bytes") + "\n";
  text += "FirstEntryOffset " + std::to_string(layout.first_entry_offset) + ": " +
          Plural(index.nodelist_count(), "nodelist", "nodelists") + ", IndexFlag " +
          std::to_string(layout.flag) + "\n";
  for (const SummaryNodelist& nodelist : summary.nodelists) {
    const TableEntryFields& entry = nodelist.entry;
    text += "Nodelist " + std::to_string(nodelist.number) + ": ";
    // A cleared table entry is still shown with its number, but its file, zone and state are left
    // out.
    if (entry.cleared()) {
      text += "(cleared)\n";
      continue;
    }
    text += Quoted(entry.file()) + ", HighestZone " + std::to_string(entry.highest_zone) + ", " +
            StateOf(nodelist) + "\n";
  }
  text += "Node section: " + Plural(layout.node_count, "entry", "entries") + " from byte " +
          std::to_string(layout.first_entry_offset) + "\n";
  text += "Name section: " + Plural(layout.name_count, "entry", "entries") + " from byte " +
          std::to_string(summary.name_section_offset) + "\n";
  // With no split found, the two section counts printed above rest on the assumed middle, and this
  // line tells the reader so. split_by_sign is consulted only when a split was found.
  if (!layout.split_found) {
    text += "Sections not told apart: no split fits, taken at the middle\n";
  } else {
    text += layout.split_by_sign ? "Sections told apart by the sign of byte 0\n"
                                 : "Sections told apart by walking the entries\n";
  }
  // The sum is spelled out so that it can be checked by eye. A first offset of 100 and 5 entries
  // give "100 + 12 x 5 = 160, ok"; with 3 bytes left over it reads "100 + 12 x 5 + 3 = 163, 3
  // bytes after the last whole entry".
  text += "Length: " + std::to_string(layout.first_entry_offset) + " + 12 x " +
          std::to_string(layout.entry_count);
  if (length_ok) {
    text += " = " + std::to_string(layout.length) + ", ok\n";
  } else {
    text += " + " + std::to_string(layout.stray_bytes) + " = " + std::to_string(layout.length) +
            ", " + Plural(layout.stray_bytes, "byte", "bytes") + " after the last whole entry\n";
  }
  Write(run, text);
  return SummaryEnd(index);
}

std::string NodeText(IndexView& index, const FoundNode& found) {
  const Entry& e = found.entry;
  // The index entry holds only numbers: the address, and where the rest of the line lies. The
  // fields shown from System down are cut from that rest, which the lookup has already read.
  const RestFields fields = SplitRest(found.rest);
  std::string text = FormatAddress(e.zone, e.net, e.node) + "\n";
  text += "  Nodelist  " + std::to_string(e.nodelist) + " " +
          Quoted(index.NodelistFile(e.nodelist)) + ", rest at byte " +
          std::to_string(e.rest_offset) + ", " + Plural(e.rest_length, "byte", "bytes") + "\n";
  text += "  System    " + Printable(fields.system) + "\n";
  text += "  Location  " + Printable(fields.location) + "\n";
  text += "  Sysop     " + Printable(fields.sysop) + "\n";
  text += "  Phone     " + Printable(fields.phone) + "\n";
  text += "  Speed     " + Printable(fields.speed) + "\n";
  text += "  Flags     " + Printable(fields.flags) + "\n";
  return text;
}

// A node of a net or a search as one line: address, role, system,
// location and sysop, and a mark when the index leaves it out.
std::string NodeLineText(const ListedNode& node) {
  const Entry& e = node.found.entry;
  std::string text = FormatAddress(e.zone, e.net, e.node);
  // Pads the address to column 16, and by one blank when it is longer, so it is never cut or run
  // into the role. An address of 11 characters gets 5 blanks, one of 16 gets 1.
  text.resize(std::max<size_t>(text.size() + 1, 16), ' ');
  std::string role = nodeline::RoleName(node.line.role);
  // Unlike the address column, this resize can also cut. The column has room for a role name of
  // six letters and one blank.
  role.resize(7, ' ');
  text += role + Printable(node.line.system) + ", " + Printable(node.line.location) + ", " +
          Printable(node.line.sysop);
  // Nodes found in the nodelist but not in the index stay in the list with this mark. When
  // listed_as is set, it stands in front of the words, followed by a colon.
  if (!node.in_index) {
    text += "  [" + (node.line.listed_as.empty() ? "" : Printable(node.line.listed_as) + ": ") +
            "listed, not in the BBS index]";
  }
  return text + "\n";
}

std::string NetsText(const Query& query, const Result& result) {
  std::string text;
  // A NetInfo gives only the net's number, so the zone comes from the query, which must have been
  // through ResolveZone by now. All nets of one answer are thus shown in that one zone.
  const std::string zone = std::to_string(query.address.zone);
  for (const NetInfo& net : result.nets) {
    std::string line = "  " + zone + ":" + std::to_string(net.number);
    // The same padding as in NodeLineText, to column 12 here and to 32 after the role: "  2:5020"
    // is 8 characters and gets 4 blanks.
    line.resize(std::max<size_t>(line.size() + 1, 12), ' ');
    line += nodeline::RoleName(net.role);
    // The region is optional and is tested before it is read. A region's own line goes without it.
    if (net.region && net.role != nodeline::Role::kRegion)
      line += ", region " + std::to_string(*net.region);
    line.resize(std::max<size_t>(line.size() + 1, 32), ' ');
    text += line + Plural(net.entries, "node", "nodes") + " in the index\n";
  }
  return text;
}

// The result as text: a node's full record, a list of nodes, or of nets.
std::string AnswerText(Lookup& lookup, const Query& query, const Result& result) {
  std::string text;
  switch (query.kind) {
    case QueryKind::kAddress:
      // The heading appears only for a point or a domain in the query, since the node's record
      // below shows neither. A plain address starts straight with its record.
      if (query.point || !query.domain.empty()) {
        text = QueryText(query) + (query.point ? "." + std::to_string(*query.point) : "") +
               (query.domain.empty() ? "" : "@" + Printable(query.domain)) +
               (query.point ? ": a point, which no nodelist lists; its boss node:\n\n" : ":\n\n");
      }
      // One address can give several nodes, for instance when two nodelists list the same net, so
      // the records are parted by a blank line, with none before the first.
      for (size_t i = 0; i < result.nodes.size(); ++i) {
        if (i > 0) text += "\n";
        text +=
            NodeText(lookup.index(), result.nodes[i].found) + RecordText(lookup, result.nodes[i]);
      }
      return text;
    // These two kinds answer with nets and return here; result.nodes is not used for them.
    case QueryKind::kZone:
    case QueryKind::kRegion:
      return (query.kind == QueryKind::kZone ? "Zone " : "Region ") + QueryText(query) + ": " +
             Plural(static_cast<int64_t>(result.nets.size()), "net", "nets") + "\n" +
             NetsText(query, result);
    // Only the heading is made here; the break leads to the loop at the end, which adds one line
    // for each node.
    case QueryKind::kNet:
      text = "Net " + QueryText(query) + ": " +
             Plural(static_cast<int64_t>(result.nodes.size()), "node", "nodes") + " listed\n";
      break;
    case QueryKind::kSysop:
    case QueryKind::kText:
      // A sysop search shows the full fields of each node and returns. A text search breaks off to
      // the one-line list, without a heading.
      if (query.kind == QueryKind::kSysop) {
        for (size_t i = 0; i < result.nodes.size(); ++i) {
          if (i > 0) text += "\n";
          text += NodeText(lookup.index(), result.nodes[i].found);
        }
        return text;
      }
      break;
  }
  for (const ListedNode& node : result.nodes) text += NodeLineText(node);
  return text;
}

std::string NotFoundText(const Query& query) {
  // There is no default, and kText leaves the switch for the return below, so a new kind without a
  // case of its own would get the text search's message.
  switch (query.kind) {
    case QueryKind::kAddress:
      return "no node " + QueryText(query);
    case QueryKind::kNet:
      return "no net " + QueryText(query);
    case QueryKind::kZone:
      return "no zone " + QueryText(query);
    case QueryKind::kRegion:
      return "no region " + QueryText(query);
    case QueryKind::kSysop:
      return "no sysop " + Quoted(query.text);
    case QueryKind::kText:
      break;
  }
  return "no node's system, location, sysop or phone holds " + Quoted(query.text);
}

// The command's query, its zone resolved; false with a message.
bool QueryOf(Lookup& lookup, const ViewCommand& command, Query* query, std::string* message) {
  // These two searches take their text as typed: nothing is parsed, no zone is resolved, and a
  // zone given on the command line is not used here. The query is reset first so that no earlier
  // field stays in it.
  if (command.action == Action::kSysop || command.action == Action::kFind) {
    *query = Query();
    query->kind = command.action == Action::kSysop ? QueryKind::kSysop : QueryKind::kText;
    query->text = command.action == Action::kSysop ? command.sysop : command.find;
    return true;
  }
  const bool parsed = command.action == Action::kRegion
                          ? ParseRegionQuery(command.target, query, message)
                          : ParseAddressQuery(command.target, query, message);
  // The zone is resolved only for a query that parsed, as && stops at the first failure, and
  // message then comes from the step that failed. A zone not given is passed as nullopt, so that
  // the command's default value is not taken for a choice.
  return parsed &&
         ResolveZone(lookup,
                     command.zone_given ? std::optional<uint16_t>(command.zone) : std::nullopt,
                     query, message);
}

int LookupNodes(IndexView& index, const ViewCommand& command) {
  ViewRun& run = index.run();
  Lookup lookup(index);
  Query query;
  std::string message;
  if (!QueryOf(lookup, command, &query, &message)) {
    Complain(run, Quoted(message));
    return kExitUsage;
  }
  const Result result = RunQuery(lookup, query, 1, 0);
  // With JSON an empty result is still written as a line on standard output, and only the exit
  // code kExitNoNode sets it apart. As text it becomes a complaint on standard error, and standard
  // output stays empty.
  if (command.json) {
    Json j(command.charset);
    ResultJson(j, lookup, query, result, false);
    Write(run, j.Line());
  } else if (result.Empty()) {
    Complain(run, NotFoundText(query) + " in " + Quoted(index.layout().name));
  } else {
    Write(run, AnswerText(lookup, query, result));
  }
  return result.Empty() ? kExitNoNode : kExitOk;
}

int ExportNodes(IndexView& index, const ViewCommand& command) {
  Lookup lookup(index);
  ExportScope scope;
  Query query;
  std::string message;
  if (!command.export_scope.empty() && ParseAddressQuery(command.export_scope, &query, &message)) {
    // The second value is true only when the query names a net: for "2:5020" the net narrows the
    // export, for "2" the zone alone does.
    scope = {false, query.kind == QueryKind::kNet, query.address.zone, query.address.net};
  }
  // export_format is dereferenced without a test, so it must be set whenever the action is
  // kExport. The text goes out through Write as it is handed over, and the return below does not
  // depend on how much was exported.
  Export(lookup, *command.export_format, scope, command.charset,
         [&](const std::string& text) { Write(index.run(), text); });
  return kExitOk;
}

// Dispatch calls this before it tests layout.usable, so the index may have a damaged header here,
// and CheckIndex has to turn that into problems.
int ReportCheck(IndexView& index, bool json, Charset charset) {
  ViewRun& run = index.run();
  const Layout& layout = index.layout();
  // A nodelist that changed after the compile would show as a mismatch at
  // nearly every entry of it: the one problem told is the change.
  ListChange change = ListChange::kUnchanged;
  const std::string changed = index.ChangedNodelist(&change);
  CheckResult result;
  if (changed.empty()) {
    result = CheckIndex(index);
  } else {
    result.problems.push_back(change == ListChange::kIndexAhead
                                  ? OutOfDateText(index, changed, change) +
                                        "; the entries were not checked against it"
                                  : "nodelist " + changed + " changed after " + layout.name +
                                        " was compiled; the entries were not checked against it");
    // The count is set by hand next to the pushed text because sound and more below are worked out
    // from the counter, not from the list alone.
    result.problem_count = 1;
  }
  const bool sound = result.problem_count == 0;
  // The lists stop at kShownProblems while the counters go on: 250 problems leave 100 in the list
  // and "... and 150 more problems". Notes are cut the same way but have no part in sound.
  const int64_t more = result.problem_count - static_cast<int64_t>(result.problems.size());
  const int64_t more_notes = result.note_count - static_cast<int64_t>(result.notes.size());
  if (json) {
    Json j(charset);
    j.Open('{').Key("index").String(layout.name).Key("sound").Bool(sound);
    j.Key("problems").Open('[');
    for (const std::string& problem : result.problems) j.String(problem);
    // The list may be cut short, so the full count stands beside it and a reader can tell the two
    // apart.
    j.Close(']').Key("problem_count").Number(result.problem_count);
    j.Key("notes").Open('[');
    for (const std::string& note : result.notes) j.String(note);
    j.Close(']').Key("note_count").Number(result.note_count);
    j.Key("node_entries").Number(layout.node_count);
    j.Key("name_entries").Number(layout.name_count);
    j.Key("nodelists").Number(layout.nodelist_count).Close('}');
    Write(run, j.Line());
  } else {
    std::string text;
    for (const std::string& problem : result.problems) {
      text += "problem: " + Printable(problem) + "\n";
    }
    if (more > 0) text += "... and " + Plural(more, "more problem", "more problems") + "\n";
    for (const std::string& note : result.notes) text += "note: " + Printable(note) + "\n";
    if (more_notes > 0) text += "... and " + Plural(more_notes, "more note", "more notes") + "\n";
    const std::string name = Quoted(layout.name);
    if (sound) {
      text += name + " is sound: " + Plural(layout.node_count, "entry", "entries") +
              " by number, " + std::to_string(layout.name_count) + " by name, " +
              Plural(layout.nodelist_count, "nodelist", "nodelists") + "\n";
    } else {
      text += name + " is not sound: " + Plural(result.problem_count, "problem", "problems") + "\n";
    }
    Write(run, text);
  }
  // The change takes precedence over the verdict: the report says "not sound", but the run ends
  // with kExitOutOfDate, not kExitNotSound.
  if (!changed.empty()) return OutOfDate(index, changed, change);
  return sound ? kExitOk : kExitNotSound;
}

int UserList(IndexView& index, const ViewCommand& command) {
  ViewRun& run = index.run();
  const std::string& target = command.userlist;
  // The temporary name must come from the same UserListTemporary call as in RunKelpieView, because
  // the platform set up there was given just that name and the target. The success message follows
  // only when the list has been written.
  const int64_t lines = WriteUserList(index, UserListTemporary(target), target, command.charset);
  if (command.json) {
    Json j;
    j.Open('{').Key("userlist").String(target).Key("lines").Number(lines).Close('}');
    Write(run, j.Line());
  } else {
    Write(run, "wrote " + Quoted(target) + ": " + Plural(lines, "node", "nodes") + "\n");
  }
  return kExitOk;
}

int Dispatch(ViewRun& run, const ViewCommand& command) {
  std::string name = command.index_path;
  if (name.empty()) {
    // The search runs only without a path from the command line; a path that was given is opened
    // as it stands.
    if (!FindIndex(run, run.index)) {
      Complain(run, std::string(kIndexName) + " not found, neither here nor through RIVUV and " +
                        kConfigName);
      return kExitIndexNotFound;
    }
    // The two parts are joined with nothing between them, so IndexDir has to end in its separator
    // or be empty.
    name = run.index.IndexDir + kIndexName;
  }
  IndexView index(run);
  index.Open(name);
  // The check comes before the test for a usable index, since reporting damage is its work; every
  // other action stops at that test.
  if (command.action == Action::kCheck) return ReportCheck(index, command.json, command.charset);
  if (!index.layout().usable) {
    // The last problem recorded is shown as the reason. This relies on an unusable layout having
    // at least one problem, as back() on an empty list is undefined.
    Complain(run, Quoted(name) + " is damaged: " + Quoted(index.layout().problems.back()));
    return kExitDamaged;
  }
  // The summary runs before the test for a changed nodelist because it marks the changed ones
  // itself and gives the complaint at its end.
  if (command.action == Action::kSummary) return Summary(index, command.json, command.charset);
  // No node is shown, and no user list written, from a nodelist whose
  // bytes moved under the index.
  ListChange change = ListChange::kUnchanged;
  const std::string changed = index.ChangedNodelist(&change);
  if (!changed.empty()) return OutOfDate(index, changed, change);
  if (command.action == Action::kUserList) return UserList(index, command);
  if (command.action == Action::kExport) return ExportNodes(index, command);
  // What is left here is a lookup by address, region, sysop or text; QueryOf tells them apart.
  return LookupNodes(index, command);
}

}  // namespace

int RunKelpieView(Platform& platform, const std::vector<std::string>& args) {
  const std::string program = platform.profile().program_name;
  ViewCommand command;
  std::string message;
  if (!ParseViewCommand(args, &command, &message)) {
    // No ViewRun exists yet, so Complain cannot be used and the message goes straight to the
    // platform.
    platform.WriteErrorLine(program + ": " + message);
    platform.WriteErrorLine(
        "usage: kelpieview [--index PATH] [--json] [--charset SET] "
        "[--zone ZONE] [ADDRESS | --sysop NAME | --find TEXT | --region "
        "ZONE:REGION | --export KIND [ZONE | ZONE:NET] | --check | "
        "--userlist [FILE]]");
    return kExitUsage;
  }
  // Help and version need no index, so they are answered before any index is looked for.
  if (command.action == Action::kHelp || command.action == Action::kVersion) {
    const std::string text = command.action == Action::kHelp
                                 ? UsageText()
                                 : std::string("kelpieview ") + KELPIE_VERSION + "\n";
    int error = platform.WriteConsole(text.data(), text.size());
    // The same rule as in Write, spelled out because there is no run here: a reader that has gone
    // counts as success. Any other error is reported and becomes the exit code.
    if (error != kOk && platform.OutputClosed()) return kExitOk;
    if (error != kOk) {
      platform.WriteErrorLine(program + ": error " + std::to_string(error) + " writing CON (" +
                              DescribeError(error) + ")");
    }
    return error;
  }
  // Only the user list writes: its temporary file and the list itself, and
  // nothing else.
  std::unique_ptr<ReadOnlyPlatform> guard;
  if (command.action == Action::kUserList) {
    const std::string temporary = UserListTemporary(command.userlist);
    // An empty temporary name means that the chosen name clashes with it. The run is refused here,
    // before the index is opened or anything is written.
    if (temporary.empty()) {
      platform.WriteErrorLine(program + ": the user list cannot be called " + command.userlist +
                              ": that name is kept for its temporary file");
      return kExitUsage;
    }
    guard = std::make_unique<OneFileWriterPlatform>(platform, temporary, command.userlist);
  } else {
    guard = std::make_unique<ReadOnlyPlatform>(platform);
  }
  // The run keeps working through the guard, which is declared before it and so is destroyed after
  // it. Keep that order. The original platform is not handed to Dispatch, so what it does goes
  // through the guard.
  auto run = std::make_unique<ViewRun>(*guard);
  run->domains = command.domains;
  try {
    return Dispatch(*run, command);
  } catch (const RunEnd& end) {
    // A run can be ended from deep inside Dispatch by throwing RunEnd, which carries the exit
    // code. The IndexView on Dispatch's stack is already destroyed at this point; other exceptions
    // are not caught here.
    return end.exit_code;
  }
}

}  // namespace kelpie::view
