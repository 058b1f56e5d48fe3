// Finding NLINDEX.SL2 in the current directory or through RIVUV and CONFIG.SL2.
#include "index/location.h"

#include <algorithm>
#include <vector>

#include "format/config_layout.h"
#include "platform/names.h"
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

namespace {

// The places a search that found no index looked at, one warning each: the
// current directory, RIVUV, and CONFIG.SL2 with the directory it names
// when it was there.
void WarnIndexNotFound(RunContext& run, const std::string& rivuv, const std::string& config_path,
                       const std::string* index_dir) {
  const std::string index_name(kIndexName);
  const std::string config_name(kConfigName);
  WriteWarning(run, "no " + index_name + " in the current directory (" + HostPlace(run, "") + ")");
  if (rivuv.empty()) {
    WriteWarning(run, "RIVUV is not set: " + config_name + " was looked for in the current directory");
  } else {
    WriteWarning(run, "RIVUV is " + names::PrintableName(rivuv) + " -> " + HostPlace(run, rivuv));
  }
  if (index_dir == nullptr) {
    WriteWarning(run, "no " + config_name + " at " + names::PrintableName(config_path) + " -> " +
                          HostPlace(run, config_path));
    return;
  }
  const std::string named = index_dir->empty() ? std::string("the current directory")
                                               : names::PrintableName(*index_dir);
  WriteWarning(run, "no " + index_name + " in the index directory that " +
                        names::PrintableName(config_path) + " names, " + named + " -> " +
                        HostPlace(run, *index_dir + index_name));
}

}  // namespace

bool FindIndex(RunContext& run, IndexState& index, bool warn_places) {
  if (FileExists(run, kIndexName)) {
    index.IndexDir.clear();
    return true;
  }
  std::string rivuv;
  const std::string config_path = ConfigPath(run, &rivuv);
  if (!FileExists(run, config_path)) {
    if (warn_places) WarnIndexNotFound(run, rivuv, config_path, nullptr);
    return false;
  }
  index.IndexDir = ReadIndexDir(run, index, config_path);
  if (FileExists(run, index.IndexDir + kIndexName)) return true;
  if (warn_places) WarnIndexNotFound(run, rivuv, config_path, &index.IndexDir);
  return false;
}

}  // namespace kelpie
