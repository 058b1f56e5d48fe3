// Comparing two lists node by node in about one pass over each.
#include <algorithm>
#include <tuple>

#include "nodediff/report.h"

#include "format/address.h"
#include "platform/names.h"
#include "platform/text.h"

namespace kelpie::nodediff {

namespace {

// Compares two nodelists without holding either one's text in memory. One pass over each file
// turns its node lines into small keys of address, length, hash and file offset, which are sorted
// by address and merged side by side. Lines that were added, removed or changed are read again at
// their kept offsets, so both files stay open until the merge ends. The finished ListReport is
// rendered as text or JSON with no further file access.
constexpr uint32_t kChunk = 64 * 1024;

// FNV-1a, 64 bits: a change goes unseen only when two different lines of
// one address have the same length and the same 64-bit hash.
uint64_t HashOf(const std::string& line) {
  uint64_t h = 1469598103934665603ull;
  // Unsigned, so that a byte above 0x7F changes the low eight bits alone; a signed char would be
  // extended and flip the high bits too.
  for (unsigned char c : line) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The comma-separated fields of a line; the flags (everything after the
// seventh field's comma) as one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  // Stops after seven fields so that commas among the flags do not split them: with
  // "...,9600,CM,IBN" the last entry becomes "CM,IBN".
  while (fields.size() < 7) {
    size_t comma = line.find(',', at);
    if (comma == std::string::npos) {
      fields.push_back(line.substr(at));
      at = std::string::npos;
      break;
    }
    fields.push_back(line.substr(at, comma - at));
    at = comma + 1;
  }
  // A short line is padded with empty fields, so the result has eight entries whatever the input
  // and callers may index it freely.
  fields.resize(7);
  fields.push_back(at == std::string::npos ? "" : line.substr(at));
  return fields;
}

// In the order Fields returns them: CompareLists uses one index for both, so the two must change
// together.
const char* const kFieldNames[] = {"keyword", "number", "system", "location",
                                   "sysop",   "phone",  "speed",  "flags"};

// Every line of a file with the offset it starts at: a line ends at LF, a
// CR before it is not part of it, and the first Ctrl-Z ends the file.
template <typename Each>
int ForEachLine(Platform& os, FileHandle file, Each each) {
  std::vector<char> buffer(kChunk);
  std::string line;
  uint64_t offset = 0;      // of the byte after the buffer's
  uint64_t line_start = 0;
  for (;;) {
    uint32_t got = 0;
    int error = os.Read(file, buffer.data(), kChunk, &got);
    if (error != kOk) return error;
    if (got == 0) break;
    for (uint32_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\x1a') {
        if (!line.empty()) {
          if (line.back() == '\r') line.pop_back();
          each(line, line_start);
        }
        return kOk;
      }
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        each(line, line_start);
        line.clear();
        // The offset counts raw file bytes, line ends included: an LF at index 9 of the chunk
        // starting at 65536 puts the next line at 65546.
        line_start = offset + i + 1;
      } else {
        line += c;
      }
    }
    offset += got;
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    each(line, line_start);
  }
  return kOk;
}

// Fetches again the line a key was made from. The key's length leaves out the line end, so the
// result is the text that was hashed. A file that has since become shorter gives kErrReadShort.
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

std::string Shown(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string Address(const ReportedNode& n) { return FormatAddress(n.zone, n.net, n.node); }

}  // namespace

// A node line holds just its own number, so zone and net are carried down from the header lines
// above it, and the sort has to wait until the whole file is read. After "Zone,2" and "Host,280",
// a line ",5" gets the address 2:280/5. Lines that are skipped leave zone and net as they were.
int CollectNodeKeys(Platform& os, FileHandle file, std::vector<NodeKey>* keys) {
  keys->clear();
  uint16_t zone = 0, net = 0;
  int error = ForEachLine(os, file, [&](const std::string& line, uint64_t offset) {
    if (line.empty() || line[0] == ';') return;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return;
    const size_t second = line.find(',', comma + 1);
    uint16_t number = 0;
    if (!ParseAddressNumber(line.substr(comma + 1, second == std::string::npos ? std::string::npos
                                                                        : second - comma - 1),
                     &number)) {
      return;
    }
    const std::string keyword = Upper(line.substr(0, comma));
    NodeKey key;
    if (keyword == "ZONE") {
      // A zone line opens a net of the same number, so nodes listed before the first region or
      // host fall into it: "Zone,2" itself is 2:2/0.
      zone = net = number;
      key.node = 0;
    } else if (keyword == "REGION" || keyword == "HOST") {
      net = number;
      key.node = 0;
    } else if (keyword.empty() || keyword == "HUB" || keyword == "PVT" || keyword == "HOLD" ||
               keyword == "DOWN" || keyword == "POINT") {
      key.node = number;
    } else {
      return;
    }
    key.zone = zone;
    key.net = net;
    key.length = static_cast<uint32_t>(line.size());
    key.hash = HashOf(line);
    key.offset = offset;
    keys->push_back(key);
  });
  if (error != kOk) return error;
  // Lines of one address keep their file order, so that the merge pairs
  // the first with the first, the second with the second.
  std::stable_sort(keys->begin(), keys->end(), [](const NodeKey& a, const NodeKey& b) {
    return AddressOf(a) < AddressOf(b);
  });
  return kOk;
}

// On failure *failed names the file at fault, both handles are closed and *report may hold the
// nodes found so far, without the rest.
int CompareLists(Platform& os, const std::string& old_name, const std::string& new_name,
                 ListReport* report, std::string* failed) {
  *report = ListReport();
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
      // Reset so that close_all does not close a handle that was never opened.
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
    ReportedNode node;
    const NodeKey* key = nullptr;
    // Added and changed nodes are described from the new list; a removed one has its line in the
    // old.
    int which = 1;
    // The side with the smaller address has no partner. With old 5, 7 and new 5, 6 in one net, 5
    // pairs up, 6 is added, and 7 is removed once the new keys run out. An address listed twice in
    // the old list and once in the new pairs its first line and reports the second as removed.
    if (b == new_keys.size() ||
        (a < old_keys.size() && AddressOf(old_keys[a]) < AddressOf(new_keys[b]))) {
      node.kind = ReportedNode::Kind::kRemoved;
      key = &old_keys[a++];
      which = 0;
    } else if (a == old_keys.size() || AddressOf(new_keys[b]) < AddressOf(old_keys[a])) {
      node.kind = ReportedNode::Kind::kAdded;
      key = &new_keys[b++];
    } else {
      const NodeKey& o = old_keys[a++];
      key = &new_keys[b++];
      // Equal lines are settled from the keys, with no file read.
      if (o.hash == key->hash && o.length == key->length) continue;
      node.kind = ReportedNode::Kind::kChanged;
      int error = ReadLineAt(os, files[0], o, &old_line);
      if (error != kOk) return fail(error, 0);
    }
    // For a changed node old_line was filled above, so the new text must go to the other string.
    std::string& line = which == 0 ? old_line : new_line;
    int error = ReadLineAt(os, files[which], *key, &line);
    if (error != kOk) return fail(error, which);
    const std::vector<std::string> fields = Fields(line);
    node.zone = key->zone;
    node.net = key->net;
    node.node = key->node;
    node.system = fields[2];
    node.sysop = fields[4];
    if (node.kind == ReportedNode::Kind::kChanged) {
      const std::vector<std::string> before = Fields(old_line);
      // Byte for byte: a keyword in other letters is a change of the line.
      for (size_t f = 0; f < fields.size(); ++f) {
        if (before[f] != fields[f]) node.fields.push_back(kFieldNames[f]);
      }
      ++report->changed;
    } else if (node.kind == ReportedNode::Kind::kAdded) {
      ++report->added;
    } else {
      ++report->removed;
    }
    report->nodes.push_back(std::move(node));
  }
  close_all();
  return kOk;
}

std::string ReportText(const ListReport& report) {
  std::string text;
  for (const ReportedNode& n : report.nodes) {
    const char* kind = n.kind == ReportedNode::Kind::kAdded     ? "added  "
                       : n.kind == ReportedNode::Kind::kRemoved ? "removed"
                                                                : "changed";
    // The node's own fields keep their bytes above 0x7F, letters of the
    // nodelist's code page; only the control bytes are escaped.
    text += std::string(kind) + " " + Address(n) + " " +
            text::Escaped(Shown(n.system), text::HighBytes::kKept) + ", " +
            text::Escaped(Shown(n.sysop), text::HighBytes::kKept);
    // Fields are filled for changed nodes alone, so others get no colon; two changes read ": phone
    // flags".
    for (size_t i = 0; i < n.fields.size(); ++i) text += (i == 0 ? ": " : " ") + n.fields[i];
    text += "\n";
  }
  text += "report: " + std::to_string(report.added) + " added, " +
          std::to_string(report.removed) + " removed, " + std::to_string(report.changed) +
          " changed\n";
  return text;
}

std::string ReportJson(const ListReport& report) {
  std::string j = "{\"added\":" + std::to_string(report.added) +
                  ",\"removed\":" + std::to_string(report.removed) +
                  ",\"changed\":" + std::to_string(report.changed) + ",\"nodes\":[";
  for (size_t i = 0; i < report.nodes.size(); ++i) {
    const ReportedNode& n = report.nodes[i];
    if (i > 0) j += ",";
    const char* kind = n.kind == ReportedNode::Kind::kAdded     ? "added"
                       : n.kind == ReportedNode::Kind::kRemoved ? "removed"
                                                                : "changed";
    j += "{\"address\":\"" + Address(n) + "\",\"change\":\"" + kind + "\",\"system\":" +
         text::JsonString(Shown(n.system)) + ",\"sysop\":" + text::JsonString(Shown(n.sysop));
    // The "fields" key is left out for added and removed nodes. Its names come from kFieldNames,
    // plain words that need no escaping.
    if (n.kind == ReportedNode::Kind::kChanged) {
      j += ",\"fields\":[";
      for (size_t f = 0; f < n.fields.size(); ++f) {
        j += (f == 0 ? "\"" : ",\"") + n.fields[f] + "\"";
      }
      j += "]";
    }
    j += "}";
  }
  return j + "]}\n";
}

}  // namespace kelpie::nodediff
