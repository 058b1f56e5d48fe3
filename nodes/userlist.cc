// Writing FIDOUSER.LST: the node section read in big pieces, each node kept
// as a few bytes (its address and where its shortened name stands in one
// shared buffer), sorted, and written through a temporary file.
#include "nodes/userlist.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "nodes/command.h"
#include "platform/names.h"
#include "run/end.h"

namespace kelpie::view {

namespace {

bool IsWordByte(unsigned char c, Charset charset) {
  if (c <= 0x20 || c == 0x7F) return false;
  return charset != Charset::kLatin1 || c < 0x80 || c > 0x9F;
}

// One node of the list: 12 bytes, and its name in the shared buffer.
struct UserNode {
  uint32_t name_at = 0;
  uint8_t name_length = 0;
  uint16_t zone = 0, net = 0, node = 0;
};

void FormatLine(const UserNode& node, const std::vector<char>& names, char* line) {
  std::memset(line, ' ', kUserLineWidth);
  std::memcpy(line, names.data() + node.name_at, node.name_length);
  const std::string address = FormatAddress(node.zone, node.net, node.node);
  std::memcpy(line + kUserLineWidth - address.size(), address.data(), address.size());
}

constexpr int64_t kEntriesPerPiece = 4096;
constexpr size_t kWriteBuffer = 64 * 1024;

}  // namespace

std::string UserListName(const std::string& sysop, Charset charset) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : sysop) {
    if (IsWordByte(c, charset)) {
      word += static_cast<char>(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  std::string name;
  if (!words.empty()) {
    name = words.back();
    if (words.size() > 1) {
      name += ",";
      for (size_t i = 0; i + 1 < words.size(); ++i) name += " " + words[i];
    }
  }
  if (name.size() > static_cast<size_t>(kUserNameMax)) name.resize(kUserNameMax);
  return name;
}

std::string UserListTemporary(const std::string& target) {
  const std::string leaf = names::FinalComponent(target);
  const std::string directory = target.substr(0, target.size() - leaf.size());
  const size_t dot = leaf.rfind('.');
  const std::string stem = dot == std::string::npos ? leaf : leaf.substr(0, dot);
  if (dot != std::string::npos && names::EqualsIgnoringCase(leaf.substr(dot), ".$$$")) return "";
  return directory + stem + ".$$$";
}

namespace {

// Every node of the node section with its sysop's name, in the list's
// line order; the names' bytes in *names.
std::vector<UserNode> SortedUserNodes(IndexView& index, Charset charset,
                                      std::vector<char>* names_out) {
  const int64_t count = index.layout().node_count;
  std::vector<UserNode> nodes;
  nodes.reserve(static_cast<size_t>(count));
  std::vector<char> names;
  for (int64_t first = 0; first < count; first += kEntriesPerPiece) {
    const std::vector<EntryBytes> piece =
        index.ReadEntries(first, std::min(kEntriesPerPiece, count - first));
    for (const EntryBytes& bytes : piece) {
      const Entry entry = DecodeEntry(bytes.data(), false);
      const std::string name = UserListName(SplitRest(index.ReadRest(entry)).sysop, charset);
      UserNode node;
      node.name_at = static_cast<uint32_t>(names.size());
      node.name_length = static_cast<uint8_t>(name.size());
      node.zone = entry.zone;
      node.net = entry.net;
      node.node = entry.node;
      names.insert(names.end(), name.begin(), name.end());
      nodes.push_back(node);
    }
  }
  // Byte order of the whole line, as strcmp compares two lines: no line
  // holds a NUL, and every line is as long as every other.
  std::sort(nodes.begin(), nodes.end(), [&names](const UserNode& a, const UserNode& b) {
    char line_a[kUserLineWidth];
    char line_b[kUserLineWidth];
    FormatLine(a, names, line_a);
    FormatLine(b, names, line_b);
    return std::memcmp(line_a, line_b, kUserLineWidth) < 0;
  });
  *names_out = std::move(names);
  return nodes;
}

}  // namespace

std::string UserListText(IndexView& index, Charset charset) {
  std::vector<char> names;
  const std::vector<UserNode> nodes = SortedUserNodes(index, charset, &names);
  std::string text;
  text.reserve(nodes.size() * (kUserLineWidth + 2));
  for (const UserNode& node : nodes) {
    char line[kUserLineWidth];
    FormatLine(node, names, line);
    text.append(line, kUserLineWidth);
    text += "\r\n";
  }
  return text;
}

int64_t WriteUserList(IndexView& index, const std::string& temporary, const std::string& target,
                      Charset charset) {
  ViewRun& run = index.run();
  const int64_t count = index.layout().node_count;
  std::vector<char> names;
  const std::vector<UserNode> nodes = SortedUserNodes(index, charset, &names);

  FileHandle file = kNoFile;
  StopOnError(run, run.os.Create(temporary, false, &file), "creating", temporary);
  // A failed write, commit or close leaves no temporary behind.
  auto fail = [&](int error, const char* operation) {
    if (file != kNoFile) run.os.Close(file);
    run.os.Delete(temporary);
    ErrorStop(run, error, operation, temporary);
  };
  std::vector<char> buffer;
  buffer.reserve(kWriteBuffer);
  auto flush = [&]() {
    if (buffer.empty()) return;
    int error = run.os.Write(file, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (error != kOk) fail(error, "writing");
    buffer.clear();
  };
  for (const UserNode& node : nodes) {
    char line[kUserLineWidth + 2];
    FormatLine(node, names, line);
    line[kUserLineWidth] = '\r';
    line[kUserLineWidth + 1] = '\n';
    if (buffer.size() + sizeof line > kWriteBuffer) flush();
    buffer.insert(buffer.end(), line, line + sizeof line);
  }
  flush();
  int error = run.os.Commit(file);
  if (error != kOk) fail(error, "committing");
  error = run.os.Close(file);
  file = kNoFile;
  if (error != kOk) fail(error, "closing");
  error = run.os.Rename(temporary, target);
  if (error != kOk) {
    run.os.Delete(temporary);
    ErrorStop(run, error, ("renaming " + temporary + " to").c_str(), target);
  }
  return count;
}

}  // namespace kelpie::view
