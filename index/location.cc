// Finding NLINDEX.SL2 in the current directory or through RIVUV and CONFIG.SL2.
#include "index/location.h"

#include <algorithm>
#include <vector>

#include "format/config_layout.h"
#include "run/end.h"

namespace kelpie {

bool FileExists(RunContext& run, const std::string& name) {
  std::vector<FoundFile> found;
  run.os.FindFiles(name, kAttrAll, &found);
  return !found.empty();
}

std::string ConfigPath(RunContext& run, std::string* rivuv) {
  std::string home;
  if (!run.os.GetEnv("RIVUV", &home)) home.clear();
  *rivuv = home;
  if (home.size() > static_cast<size_t>(Build::kRivuvPathMax)) home.resize(Build::kRivuvPathMax);
  if (!home.empty() && home.back() != '\\') home += '\\';
  std::string config_path = home + kConfigName;
  if (config_path.size() > static_cast<size_t>(Build::kRivuvPathMax)) {
    config_path.resize(Build::kRivuvPathMax);
  }
  return config_path;
}

std::string ReadIndexDir(RunContext& run, const IndexState& index, const std::string& config_path) {
  FileHandle config = kNoFile;
  Check(run, run.os.OpenExisting(config_path, index.OpenMode, &config), "opening",
        config_path);
  Check(run, run.os.Seek(config, config_layout::kIndexDirRecord), "seeking", config_path);
  uint8_t record[config_layout::kIndexDirRecordSize];
  uint32_t got = 0;
  Check(run, run.os.Read(config, record, config_layout::kIndexDirRecordSize, &got), "reading", config_path);
  if (got < static_cast<uint32_t>(config_layout::kIndexDirRecordSize)) {
    ErrorStop(run, kErrReadShort, "reading", config_path);
  }
  Check(run, run.os.Close(config), "closing", config_path);
  // A length above the field's 45 characters is cut to them.
  int length = std::min<int>(record[0], config_layout::kIndexDirMax);
  return std::string(reinterpret_cast<const char*>(record + 1), length);
}

bool FindIndex(RunContext& run, IndexState& index) {
  if (FileExists(run, kIndexName)) {
    index.IndexDir.clear();
    return true;
  }
  std::string rivuv;
  const std::string config_path = ConfigPath(run, &rivuv);
  if (!FileExists(run, config_path)) return false;
  index.IndexDir = ReadIndexDir(run, index, config_path);
  return FileExists(run, index.IndexDir + kIndexName);
}

}  // namespace kelpie
