// Comparing two lists node by node in about one pass over each.
#include "lists/report.h"

#include <algorithm>
#include <tuple>

#include "format/address.h"
#include "nodelist/line_walk.h"
#include "platform/json_writer.h"
#include "platform/text.h"

namespace kelpie::nodediff {

uint64_t HashOf(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

constexpr uint32_t kChunk = 64 * 1024;

// Every line of a file with the offset it starts at, divided as the
// compile divides it.
template <typename Each>
int ForEachLine(Platform& os, FileHandle file, Each each) {
  std::vector<char> buffer(kChunk);
  TextLines lines;
  for (;;) {
    uint32_t got = 0;
    int error = os.Read(file, buffer.data(), kChunk, &got);
    if (error != kOk) return error;
    if (got == 0) break;
    if (!lines.Feed(buffer.data(), got, each)) return kOk;
  }
  lines.Finish(each);
  return kOk;
}

int ReadLineAt(Platform& os, FileHandle file, const NodeKey& key, std::string* line) {
  line->assign(key.length, '\0');
  int error = os.Seek(file, static_cast<int64_t>(key.offset));
  if (error != kOk) return error;
  uint32_t done = 0;
  while (done < key.length) {
    uint32_t got = 0;
    error = os.Read(file, line->data() + done, key.length - done, &got);
    if (error != kOk) return error;
    if (got == 0) return kErrReadShort;
    done += got;
  }
  return kOk;
}

auto AddressOf(const NodeKey& k) { return std::make_tuple(k.zone, k.net, k.node); }

std::string UnderscoresAsBlanks(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Bytes of a list in a text report: C0 controls and DEL as \xNN, the bytes
// above 0x7F as they are, since they are letters of the list's code page
// (CP437, CP866), as kelpieview shows a node's fields.
void AppendPrintable(const std::string& value, std::string* out) {
  text::AppendEscaped(value, text::HighBytes::kKept, out);
}

// A field's value in a text report: as the list has it, "(none)" when empty.
void AppendValue(const std::string& value, std::string* out) {
  if (value.empty()) {
    *out += "(none)";
  } else {
    AppendPrintable(value, out);
  }
}

enum class Kind { kAdded, kRemoved, kChanged };

// A node in the text report: its line, and under a changed node a line per
// changed field.
void AppendNodeText(Kind kind, const std::string& address, const std::vector<std::string>& fields,
                    const std::vector<std::string>* before, std::string& out) {
  out += kind == Kind::kAdded ? "added   " : kind == Kind::kRemoved ? "removed " : "changed ";
  out += address + " ";
  AppendPrintable(UnderscoresAsBlanks(fields[2]), &out);
  out += ", ";
  AppendPrintable(UnderscoresAsBlanks(fields[4]), &out);
  if (before != nullptr) {
    // Byte for byte: a keyword in other letters is a change of the line.
    bool first = true;
    for (size_t f = 0; f < fields.size(); ++f) {
      if ((*before)[f] == fields[f]) continue;
      out += first ? ": " : " ";
      out += kFieldNames[f];
      first = false;
    }
    out += "\n";
    // Under the node, a line per changed field, indented to the address.
    for (size_t f = 0; f < fields.size(); ++f) {
      if ((*before)[f] == fields[f]) continue;
      out += "        ";
      out += kFieldNames[f];
      out += ": ";
      AppendValue((*before)[f], &out);
      out += " -> ";
      AppendValue(fields[f], &out);
      out += "\n";
    }
  } else {
    out += "\n";
  }
}

// A node in the JSON report: its object, after a comma but for the first.
void AppendNodeJson(Kind kind, const std::string& address, const std::vector<std::string>& fields,
                    const std::vector<std::string>* before, bool first_node, std::string& out) {
  if (!first_node) out += ",";
  text::JsonWriter j;
  j.Open('{').Key("address").String(address);
  j.Key("change").String(kind == Kind::kAdded     ? "added"
                         : kind == Kind::kRemoved ? "removed"
                                                  : "changed");
  j.Key("system")
      .String(UnderscoresAsBlanks(fields[2]))
      .Key("sysop")
      .String(UnderscoresAsBlanks(fields[4]));
  if (before != nullptr) {
    j.Key("fields").Open('[');
    for (size_t f = 0; f < fields.size(); ++f) {
      if ((*before)[f] != fields[f]) j.String(kFieldNames[f]);
    }
    j.Close(']').Key("changes").Open('[');
    for (size_t f = 0; f < fields.size(); ++f) {
      if ((*before)[f] == fields[f]) continue;
      j.Open('{').Key("field").String(kFieldNames[f]).Key("old").String((*before)[f]);
      j.Key("new").String(fields[f]).Close('}');
    }
    j.Close(']');
  }
  out += j.Close('}').Text();
}

// One node into the report, and into its count: fields of its line (the
// old line's for a removed node, else the new one's), and for a change the
// old line's.
void AppendNode(ListReport* report, Kind kind, const NodeKey& key,
                const std::vector<std::string>& fields, const std::vector<std::string>* before) {
  std::string& out = report->nodes;
  const bool first_node = report->added + report->removed + report->changed == 0;
  ++(kind == Kind::kAdded     ? report->added
     : kind == Kind::kRemoved ? report->removed
                              : report->changed);
  const std::string address = FormatAddress(key.zone, key.net, key.node);
  if (report->form == ReportForm::kText) {
    AppendNodeText(kind, address, fields, before, out);
  } else {
    AppendNodeJson(kind, address, fields, before, first_node, out);
  }
}

}  // namespace

const char* const kFieldNames[kFieldCount] = {"keyword", "number", "system", "location",
                                              "sysop",   "phone",  "speed",  "flags"};

std::vector<std::string> LineFields(const std::string& line) {
  const LineFieldCut cut = CutLineFields(line);
  std::vector<std::string> fields(kFieldCount);
  for (size_t f = 0; f < kFieldCount; ++f) fields[f].assign(cut.field[f]);
  return fields;
}

bool StepNodeLine(LineWalk& walk, const std::string& line, uint64_t start) {
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(line.size(), kLineMax));
  return walk.Step(reinterpret_cast<const uint8_t*>(line.data()), length,
                   static_cast<int64_t>(start));
}

int CollectNodeKeys(Platform& os, FileHandle file, std::vector<NodeKey>* keys) {
  keys->clear();
  LineWalk walk;
  int error = ForEachLine(os, file, [&](const std::string& line, uint64_t offset) {
    if (!StepNodeLine(walk, line, offset)) return;
    NodeKey key;
    key.zone = walk.zone;
    key.net = walk.net;
    key.node = walk.node;
    key.length = static_cast<uint32_t>(line.size());
    key.hash = HashOf(line);
    key.offset = offset;
    keys->push_back(key);
  });
  if (error != kOk) return error;
  // Lines of one address keep their file order, so that the merge pairs
  // the first with the first, the second with the second.
  std::stable_sort(keys->begin(), keys->end(),
                   [](const NodeKey& a, const NodeKey& b) { return AddressOf(a) < AddressOf(b); });
  return kOk;
}

int CompareLists(Platform& os, const std::string& old_name, const std::string& new_name,
                 ListReport* report, std::string* failed) {
  report->added = report->removed = report->changed = 0;
  report->nodes.clear();
  std::vector<NodeKey> keys[2];
  FileHandle files[2] = {kNoFile, kNoFile};
  const std::string* names[2] = {&old_name, &new_name};
  auto close_all = [&]() {
    for (FileHandle& f : files) {
      if (f != kNoFile) os.Close(f);
      f = kNoFile;
    }
  };
  auto fail = [&](int error, int which) {
    *failed = *names[which];
    close_all();
    return error;
  };
  for (int i = 0; i < 2; ++i) {
    int error = os.OpenReadOnly(*names[i], &files[i]);
    if (error != kOk) {
      files[i] = kNoFile;
      return fail(error, i);
    }
    error = CollectNodeKeys(os, files[i], &keys[i]);
    if (error != kOk) return fail(error, i);
  }
  size_t a = 0, b = 0;
  const std::vector<NodeKey>& old_keys = keys[0];
  const std::vector<NodeKey>& new_keys = keys[1];
  std::string old_line, new_line;
  while (a < old_keys.size() || b < new_keys.size()) {
    Kind kind = Kind::kAdded;
    const NodeKey* key = nullptr;
    int which = 1;
    if (b == new_keys.size() ||
        (a < old_keys.size() && AddressOf(old_keys[a]) < AddressOf(new_keys[b]))) {
      kind = Kind::kRemoved;
      key = &old_keys[a++];
      which = 0;
    } else if (a == old_keys.size() || AddressOf(new_keys[b]) < AddressOf(old_keys[a])) {
      kind = Kind::kAdded;
      key = &new_keys[b++];
    } else {
      const NodeKey& o = old_keys[a++];
      key = &new_keys[b++];
      if (o.hash == key->hash && o.length == key->length) continue;
      kind = Kind::kChanged;
      int error = ReadLineAt(os, files[0], o, &old_line);
      if (error != kOk) return fail(error, 0);
    }
    std::string& line = which == 0 ? old_line : new_line;
    int error = ReadLineAt(os, files[which], *key, &line);
    if (error != kOk) return fail(error, which);
    if (kind == Kind::kChanged) {
      const std::vector<std::string> before = LineFields(old_line);
      AppendNode(report, kind, *key, LineFields(line), &before);
    } else {
      AppendNode(report, kind, *key, LineFields(line), nullptr);
    }
  }
  close_all();
  return kOk;
}

std::string FinishReport(ListReport* report) {
  std::string out;
  if (report->form == ReportForm::kText) {
    out = std::move(report->nodes);
    out += "report: " + std::to_string(report->added) + " added, " +
           std::to_string(report->removed) + " removed, " + std::to_string(report->changed) +
           " changed\n";
  } else {
    text::JsonWriter j;
    j.Open('{').Key("added").Number(report->added).Key("removed").Number(report->removed);
    j.Key("changed").Number(report->changed).Key("nodes").Open('[');
    if (!report->nodes.empty()) j.Written(report->nodes);
    out = j.Close(']').Close('}').Take();
    out += '\n';
  }
  report->nodes = std::string();
  return out;
}

}  // namespace kelpie::nodediff
