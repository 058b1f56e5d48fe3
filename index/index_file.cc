// Finding NLINDEX.SL2 and reading its header and nodelist table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/failures.h"
#include "driver/run.h"
#include "index/index.h"
#include "store/store.h"

namespace kelpie {

using namespace index_layout;

uint8_t* TableEntry(Run& run, int k) { return run.index.NodelistTable + (k - 1) * kEntrySize; }

std::string EntryPath(const uint8_t* entry) {
  int length = std::min<int>(entry[kPathField], kPathMax);
  return std::string(reinterpret_cast<const char*>(entry + kPathField + 1), length);
}

std::string EntryExtension(const uint8_t* entry) {
  int length = std::min<int>(entry[kExtensionField], kExtensionMax);
  return std::string(reinterpret_cast<const char*>(entry + kExtensionField + 1), length);
}

bool FileExists(Run& run, const std::string& name) {
  std::vector<FoundFile> found;
  run.os.FindFiles(name, kAttrAll, &found);
  return !found.empty();
}

bool FindIndex(Run& run) {
  IndexState& index = run.index;
  if (FileExists(run, kIndexName)) {
    index.IndexDir.clear();
    return true;
  }
  std::string home;
  if (!run.os.GetEnv("RIVUV", &home)) home.clear();
  if (home.size() > static_cast<size_t>(Build::kRivuvPathMax)) home.resize(Build::kRivuvPathMax);
  if (!home.empty() && home.back() != '\\') home += '\\';
  std::string config_path = home + kConfigName;
  if (config_path.size() > static_cast<size_t>(Build::kRivuvPathMax)) {
    config_path.resize(Build::kRivuvPathMax);
  }
  if (!FileExists(run, config_path)) return false;

  FileHandle config = kNoFile;
  Check(run, run.os.OpenExisting(config_path, run.index.OpenMode, &config), "opening",
        config_path);
  Check(run, run.os.Seek(config, kConfigRecordOffset), "seeking", config_path);
  uint8_t record[kConfigRecordSize];
  uint32_t got = 0;
  Check(run, run.os.Read(config, record, kConfigRecordSize, &got), "reading", config_path);
  if (got < static_cast<uint32_t>(kConfigRecordSize)) {
    ErrorStop(run, kErrReadShort, "reading", config_path);
  }
  Check(run, run.os.Close(config), "closing", config_path);
  // A length above the field's 45 characters is cut to them.
  int length = std::min<int>(record[0], kIndexDirMax);
  index.IndexDir.assign(reinterpret_cast<const char*>(record + 1), length);
  return FileExists(run, index.IndexDir + kIndexName);
}

void ReadIndex(Run& run) {
  IndexState& index = run.index;
  const std::string name = index.IndexDir + kIndexName;
  FileHandle file = kNoFile;
  Check(run, run.os.OpenExisting(name, run.index.OpenMode, &file), "opening", name);
  uint32_t got = 0;
  Check(run, run.os.Read(file, index.header, kHeaderSize, &got), "reading", name);
  if (got < static_cast<uint32_t>(kHeaderSize)) ErrorStop(run, kErrReadShort, "reading", name);

  // A header that gives no sensible table is a damaged index.
  int32_t first_entry = GetI32(index.header + kFirstEntryOffsetField);
  if (first_entry < kHeaderSize + 1) ErrorStop(run, kErrInvalidData, "reading", name);
  int32_t count = (first_entry - (kHeaderSize + 1)) / kEntrySize;
  if (count > kMaxEntries) ErrorStop(run, kErrInvalidData, "reading", name);
  index.NodelistCount = count;

  uint32_t table_bytes = static_cast<uint32_t>(count) * kEntrySize;
  index.NodelistTable = table_bytes > 0 ? Reserve(run, table_bytes) : nullptr;
  if (table_bytes > 0) {
    Check(run, run.os.Read(file, index.NodelistTable, table_bytes, &got), "reading", name);
    if (got < table_bytes) ErrorStop(run, kErrReadShort, "reading", name);
  }
  Check(run, run.os.Close(file), "closing", name);
}

}  // namespace kelpie
