// Reading a compiled index: its length, header, table and sections, single
// entries and the rests of their nodelist lines.
#include "nodes/index_view.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "format/bytes.h"
#include "format/index_layout.h"
#include "format/work_record.h"
#include "index/index.h"
#include "index/location.h"
#include "index/sections.h"
#include "nodelist/split_line.h"
#include "nodes/command.h"
#include "nodes/exit_codes.h"
#include "run/end.h"

namespace kelpie::view {

using namespace index_layout;

namespace {

// Only whole entries go into a read, so none is ever cut across two: 5460 entries x 12 bytes are
// the 65520.
constexpr int64_t kEntriesPerRead = kTextBufferBytes / kIndexEntrySize;  // 65520 bytes a read
constexpr int64_t kLengthLimit = int64_t{1} << 40;

// Places the file itself on every call, so no caller depends on where an earlier read left off. A
// short read ends in kErrReadShort and is not repeated, so a buffer is either full or not used at
// all.
void ReadAt(RunContext& run, FileHandle file, const std::string& name, int64_t offset, void* buffer,
            uint32_t size) {
  StopOnError(run, run.os.Seek(file, offset), "seeking", name);
  uint32_t got = 0;
  StopOnError(run, run.os.Read(file, buffer, size, &got), "reading", name);
  if (got < size) ErrorStop(run, kErrReadShort, "reading", name);
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// A file of exactly the limit still passes; only a longer one is refused.
int64_t FileLength(RunContext& run, FileHandle file, const std::string& name) {
  int64_t length = 0;
  StopOnError(run, run.os.FileSize(file, &length), "measuring", name);
  if (length > kLengthLimit) ErrorStop(run, kErrInvalidData, "measuring", name);
  return length;
}

IndexView::~IndexView() {
  // Read-only files: nothing can be lost by a failed close here.
  if (file_ != kNoFile) run_.os.Close(file_);
  // last_handle_ is a copy of one of these handles, so it must not be closed as well.
  for (auto& [k, file] : nodelists_) run_.os.Close(file);
}

// Checks go from the front of the file backwards, each relying on the ones before it. A problem
// that makes entries unreachable returns early with usable still false; a lesser one is only
// listed and reading goes on, so a usable layout may still have problems.
void IndexView::Open(const std::string& name) {
  Layout& layout = layout_;
  layout = Layout();
  layout.name = name;
  StopOnError(run_, run_.os.OpenReadOnly(name, &file_), "opening", name);
  // Of the open file, not of the name: an index that takes this one's
  // place meanwhile cannot lend its stamp to the bytes read here.
  index_stamp_known_ = run_.os.FileStampOf(file_, &index_stamp_) == kOk;
  layout.length = FileLength(run_, file_, name);
  // Tested before the read, since ReadAt would turn a file this short into an error stop instead
  // of a listed problem.
  if (layout.length < kHeaderSize) {
    layout.problems.push_back("header: the file is " + Plural(layout.length, "byte", "bytes") +
                              ", shorter than its 12-byte header");
    return;
  }
  IndexState& index = run_.index;
  ReadAt(run_, file_, name, 0, index.header, kHeaderSize);
  IndexHeaderFields header;
  const bool gives_table = DecodeIndexHeader(index.header, &header);
  const int32_t first = header.FirstEntryOffset;
  layout.first_entry_offset = first;
  const std::string offset_text = "FirstEntryOffset " + std::to_string(first);
  if (!gives_table) {
    layout.problems.push_back("header: " + offset_text + " is below 13");
    return;
  }
  const int32_t count = header.table_entries;
  // An entry names its nodelist in a single byte, so a number above 255 could not be pointed to.
  if (count > kMaxTableEntries) {
    layout.problems.push_back("header: " + offset_text + " gives " + std::to_string(count) +
                              " nodelists, more than 255");
    return;
  }
  layout.nodelist_count = count;
  // A sound offset for two nodelists is 13 + 47 x 2 = 107. Any slack is listed but does not end
  // the reading, because entries are counted from FirstEntryOffset and not from the end of the
  // table.
  if (header.table_slack != 0) {
    layout.problems.push_back("header: " + offset_text + " is not 13 + 47 x n");
  }
  // A file just as long as FirstEntryOffset passes: it is an index with no entries. Here
  // nodelist_count is already set though no table has been read, so usable has to be asked before
  // the table is used.
  if (layout.length < first) {
    layout.problems.push_back("length: the file is " + Plural(layout.length, "byte", "bytes") +
                              ", shorter than " + offset_text);
    return;
  }

  // The table and the IndexFlag after it, in one read.
  const uint32_t table_bytes = static_cast<uint32_t>(count) * kTableEntrySize;
  index.NodelistCount = count;
  // The one byte more is the IndexFlag. For two nodelists 94 + 1 bytes are read from offset 12,
  // which ends at 107, where the first entry starts.
  index.NodelistTable = Reserve(run_, table_bytes + 1);
  ReadAt(run_, file_, name, kHeaderSize, index.NodelistTable, table_bytes + 1);
  layout.flag = index.NodelistTable[table_bytes];
  if (layout.flag != kIndexFlag) {
    layout.problems.push_back("flag: IndexFlag is " + std::to_string(layout.flag) + ", not 1");
  }

  // With the first entry at 107 and a length of 1000, 893 bytes follow: 74 whole entries (888
  // bytes) and 5 stray bytes.
  layout.entry_count = (layout.length - first) / kIndexEntrySize;
  layout.stray_bytes = (layout.length - first) % kIndexEntrySize;
  if (layout.stray_bytes != 0) {
    layout.problems.push_back("length: " + Plural(layout.stray_bytes, "byte", "bytes") +
                              " after the last whole entry (" + std::to_string(first) + " + 12 x " +
                              std::to_string(layout.entry_count) + " = " +
                              std::to_string(first + kIndexEntrySize * layout.entry_count) +
                              " of " + std::to_string(layout.length) + " bytes)");
  }
  layout.usable = true;
  // Split reads entries, so it comes last: it needs first_entry_offset, entry_count and the table
  // in place.
  Split();
}

// i is not checked against entry_count; an entry past the end shows up as a short read in ReadAt.
// With the first entry at 107, entry 10 is read at 107 + 120 = 227.
EntryBytes IndexView::ReadEntryBytes(int64_t i) {
  EntryBytes bytes;
  ReadAt(run_, file_, layout_.name, layout_.first_entry_offset + kIndexEntrySize * i, bytes.data(),
         kIndexEntrySize);
  return bytes;
}

// The vector gets its full size first, and each read lands straight in its elements. The caller
// keeps first and count within entry_count.
std::vector<EntryBytes> IndexView::ReadEntries(int64_t first, int64_t count) {
  std::vector<EntryBytes> entries(static_cast<size_t>(count));
  if (count == 0) return entries;
  // One seek is enough, since each read goes on where the last one stopped.
  StopOnError(run_, run_.os.Seek(file_, layout_.first_entry_offset + kIndexEntrySize * first),
              "seeking", layout_.name);
  for (int64_t done = 0; done < count;) {
    // 10000 entries take two reads, one of 5460 and one of 4540.
    const int64_t n = std::min(kEntriesPerRead, count - done);
    const uint32_t size = static_cast<uint32_t>(n * kIndexEntrySize);
    uint32_t got = 0;
    StopOnError(run_, run_.os.Read(file_, entries[static_cast<size_t>(done)].data(), size, &got),
                "reading", layout_.name);
    if (got < size) ErrorStop(run_, kErrReadShort, "reading", layout_.name);
    done += n;
  }
  return entries;
}

// Byte 0 is k in the node section and 256 - k in the name section, so list 3 stands as 3 and as
// 253. With 200 lists a 56 could mean list 56 among the nodes or list 200 among the names, so the
// byte alone no longer tells the sections apart and the entries are walked instead.
void IndexView::Split() {
  Layout& layout = layout_;
  layout.split_by_sign = SectionsSplitBySign(run_.index.NodelistTable, layout.nodelist_count);
  if (layout.split_by_sign) {
    // Only byte 0 of the entries asked for is read, one byte at a time, so this way does not load
    // the whole index.
    layout.node_count = NodeSectionBySign(layout.entry_count, [this](int64_t i) {
      uint8_t byte0 = 0;
      ReadAt(run_, file_, layout_.name, layout_.first_entry_offset + kIndexEntrySize * i, &byte0,
             1);
      return byte0;
    });
  } else {
    layout.node_count = NodeSectionByWalking(ReadAllEntries(), &layout.split_found);
  }
  layout.name_count = layout.entry_count - layout.node_count;
}

TableEntryFields IndexView::Nodelist(int k) const {
  // Numbers come here unchecked from entry bytes: a byte 0 of zero gives k = 0 in either section,
  // and a damaged entry may name a list above the count.
  if (k < 1 || k > layout_.nodelist_count) return TableEntryFields();
  return DecodeTableEntry(TableEntry(run_.index, k));
}

std::string IndexView::NodelistFile(int k) {
  const TableEntryFields entry = Nodelist(k);
  return entry.cleared() ? "" : entry.file();
}

IndexSummary SummaryOf(IndexView& index) {
  const Layout& layout = index.layout();
  IndexSummary summary;
  // With the first entry at 107 and 40 node entries, the name section starts at 107 + 480 = 587.
  summary.name_section_offset = layout.first_entry_offset + kIndexEntrySize * layout.node_count;
  for (int k = 1; k <= index.nodelist_count(); ++k) {
    SummaryNodelist nodelist;
    nodelist.number = k;
    nodelist.entry = index.Nodelist(k);
    if (!nodelist.entry.cleared()) {
      const std::string file = nodelist.entry.file();
      nodelist.present = FileExists(index.run(), file);
      // Asked only for a file that is there, and the asking opens the list and keeps it open. The
      // question goes by file name, so two slots naming one file both get the answer for the lower
      // number.
      nodelist.changed = nodelist.present && index.ChangedAfterIndex(file);
    }
    summary.nodelists.push_back(nodelist);
  }
  return summary;
}

// An entry that cannot be followed ends the run with kExitDamaged before any list is opened.
// file_name matters only for the first opening and for messages: once list k is kept, its handle
// is read whatever name is passed.
void IndexView::ReadRestInto(const Entry& entry, const std::string& file_name, uint8_t* rest) {
  if (file_name.empty() || entry.rest_offset < 0) {
    const std::string what =
        file_name.empty()
            ? "names nodelist " + std::to_string(entry.nodelist) + ", which the table does not hold"
            : "has a negative RestOffset";
    run_.os.WriteErrorLine(std::string(run_.os.profile().program_name) + ": " + layout_.name +
                           " is damaged: the entry of " +
                           FormatAddress(entry.zone, entry.net, entry.node) + " " + what +
                           " (see --check)");
    throw RunEnd{kExitDamaged};
  }
  // Rests often come from one list in a row, which then needs no map lookup. The starting value -1
  // equals no entry's number, so the first call always looks up.
  if (entry.nodelist != last_nodelist_) {
    auto found = nodelists_.find(entry.nodelist);
    if (found == nodelists_.end()) {
      FileHandle file = kNoFile;
      StopOnError(run_, run_.os.OpenReadOnly(file_name, &file), "opening", file_name);
      found = nodelists_.emplace(entry.nodelist, file).first;
    }
    last_nodelist_ = entry.nodelist;
    last_handle_ = found->second;
  }
  // An empty rest is neither sought nor read, and the caller's buffer stays as it was.
  if (entry.rest_length > 0) {
    ReadAt(run_, last_handle_, file_name, entry.rest_offset, rest, entry.rest_length);
  }
}

std::string IndexView::ReadRest(const Entry& entry, const std::string& file_name) {
  uint8_t bytes[255];
  ReadRestInto(entry, file_name, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), entry.rest_length);
}

// A missing file goes to StopOnError here, whereas HoldNodelists and NodelistStamp let it pass.
FileHandle IndexView::NodelistHandle(int k) {
  const std::string file_name = NodelistFile(k);
  if (file_name.empty()) return kNoFile;
  auto found = nodelists_.find(k);
  if (found == nodelists_.end()) {
    FileHandle file = kNoFile;
    StopOnError(run_, run_.os.OpenReadOnly(file_name, &file), "opening", file_name);
    found = nodelists_.emplace(k, file).first;
  }
  return found->second;
}

std::vector<std::string> IndexView::HoldNodelists() {
  std::vector<std::string> missing;
  for (int k = 1; k <= layout_.nodelist_count; ++k) {
    const std::string file_name = NodelistFile(k);
    if (file_name.empty() || nodelists_.count(k) != 0) continue;
    FileHandle file = kNoFile;
    const int error = run_.os.OpenReadOnly(file_name, &file);
    // A missing list gets no place in nodelists_, so a later read of its rests tries to open it
    // again. A file named by two slots is returned twice.
    if (error == kErrFileNotFound || error == kErrPathNotFound) {
      missing.push_back(file_name);
      continue;
    }
    StopOnError(run_, error, "opening", file_name);
    nodelists_.emplace(k, file);
  }
  return missing;
}

bool IndexView::IndexStamp(FileStamp* stamp) const {
  *stamp = index_stamp_;
  return index_stamp_known_;
}

// Opening the list here puts it in nodelists_, so ReadRestInto later reads from the very file
// whose stamp was given.
bool IndexView::NodelistStamp(int k, FileStamp* stamp) {
  *stamp = FileStamp();
  const std::string file_name = NodelistFile(k);
  if (file_name.empty()) return false;
  auto found = nodelists_.find(k);
  if (found == nodelists_.end()) {
    FileHandle file = kNoFile;
    const int error = run_.os.OpenReadOnly(file_name, &file);
    if (error == kErrFileNotFound || error == kErrPathNotFound) return false;
    StopOnError(run_, error, "opening", file_name);
    found = nodelists_.emplace(k, file).first;
  }
  return run_.os.FileStampOf(found->second, stamp) == kOk;
}

ListChange IndexView::NodelistChange(int k) {
  FileStamp stamp;
  // The index's stamp is tested first, so no list is opened when there is nothing to compare it
  // with.
  if (!index_stamp_known_ || !NodelistStamp(k, &stamp)) return ListChange::kUnchanged;
  return JudgeNodelist(stamp, index_stamp_.write_time, run_.os.Now());
}

bool IndexView::ChangedAfterIndex(int k) { return NodelistChange(k) != ListChange::kUnchanged; }

bool IndexView::ChangedAfterIndex(const std::string& file_name) {
  if (file_name.empty()) return false;
  for (int k = 1; k <= layout_.nodelist_count; ++k) {
    // Names must match exactly, case included, and the first slot with the name decides.
    if (NodelistFile(k) == file_name) return ChangedAfterIndex(k);
  }
  return false;
}

std::string IndexView::ChangedNodelist(ListChange* change) {
  // nodelist_count may be set without a table in memory, when the file ends before its first
  // entry.
  if (!layout_.usable) return "";
  for (int k = 1; k <= layout_.nodelist_count; ++k) {
    const ListChange said = NodelistChange(k);
    if (said == ListChange::kUnchanged) continue;
    // When no list has changed, *change is left untouched.
    if (change != nullptr) *change = said;
    return NodelistFile(k);
  }
  return "";
}

namespace {

// The sysop field of a line, as the line splitter takes it, cut as the work
// record keeps it.
std::string SysopOfLine(const std::string& line) {
  // The splitter is never handed more than kLineMax bytes; what lies beyond does not count.
  const size_t length = std::min<size_t>(line.size(), kLineMax);
  LineKeys keys;
  SplitLineKeys(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(length), keys);
  // A line the splitter rejects has the empty name, the same as one with no sysop.
  if (keys.rejected) return "";
  static_assert(kKeptNameMax == work_record::kSysopNameMax, "the split keeps a record's name");
  // keys.name is a counted string: its length in byte 0, its characters from byte 1.
  return std::string(reinterpret_cast<const char*>(keys.name + 1), keys.name[0]);
}

}  // namespace

// "Sys,Place,Sy_Sop,..." becomes ",,Sys,Place,Sy_Sop,...", which gives "SY SOP".
std::string SortNameOfRest(const std::string& rest) {
  // An empty keyword and number in front of the rest make it a line whose
  // fifth field is the rest's third; the rest is at most 253 characters,
  // since its own line had a keyword comma and a number comma before it.
  return SysopOfLine(",," + rest);
}

void SortNameOfRestCounted(const uint8_t* rest, size_t length,
                           uint8_t counted[1 + work_record::kSysopNameMax]) {
  // The line SortNameOfRest splits, built in place.
  uint8_t line[2 + 255];
  line[0] = line[1] = ',';
  length = std::min<size_t>(length, 255);
  std::memcpy(line + 2, rest, length);
  LineKeys keys;
  SplitLineKeys(line, static_cast<int>(std::min<size_t>(2 + length, kLineMax)), keys);
  // The zeros serve twice: a rejected line leaves an empty name, and MakeNameRecordCounted takes
  // the bytes after a short name as its padding.
  std::memset(counted, 0, 1 + work_record::kSysopNameMax);
  if (keys.rejected) return;
  std::memcpy(counted, keys.name, 1 + static_cast<size_t>(keys.name[0]));
}

std::string SortNameOfQuery(const std::string& query) {
  // Four commas make the query the fifth field, where the sysop stands, and the last comma closes
  // it. A comma typed within the query therefore ends the name there.
  return SysopOfLine(",,,," + query.substr(0, work_record::kSysopNameMax) + ",");
}

// Both ways of making a record must give the same bytes for the same name, so the room starts out
// as zeros here too.
void MakeNameRecord(const Entry& entry, const std::string& name, uint8_t* record) {
  uint8_t counted[1 + work_record::kSysopNameMax] = {};
  const size_t length = std::min<size_t>(name.size(), work_record::kSysopNameMax);
  counted[0] = static_cast<uint8_t>(length);
  std::memcpy(counted + 1, name.data(), length);
  EncodeWorkRecord(record, entry, counted);
}

void MakeNameRecordCounted(const Entry& entry, const uint8_t* counted, uint8_t* record) {
  // The counted name is already cut and padded with zeros as a record
  // keeps it: it is the record's name room.
  EncodeWorkRecordFromRoom(record, entry, counted);
}

// Works on the text as it stands, so the sysop keeps its case here, unlike a sort name. A rest
// with fewer commas leaves the later fields empty.
RestFields SplitRest(const std::string& rest) {
  RestFields fields;
  std::string* parts[] = {&fields.system, &fields.location, &fields.sysop, &fields.phone,
                          &fields.speed};
  size_t at = 0;
  size_t part = 0;
  // Equality is allowed so that a field after a closing comma counts as present but empty: "A,"
  // has a system and an empty location.
  for (; part < 5 && at <= rest.size(); ++part) {
    size_t comma = rest.find(',', at);
    if (comma == std::string::npos) comma = rest.size();
    *parts[part] = rest.substr(at, comma - at);
    at = comma + 1;
  }
  // Commas among the flags stay: "a,b,c,d,e,CM,MO" gives "CM,MO". Without a comma after the speed,
  // at lies one past the end, where substr would throw.
  if (part == 5 && at <= rest.size()) fields.flags = rest.substr(at);
  // In the names and the place an underscore stands for a blank.
  for (std::string* text : {&fields.system, &fields.location, &fields.sysop}) {
    std::replace(text->begin(), text->end(), '_', ' ');
  }
  return fields;
}

}  // namespace kelpie::view
