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

std::string ConfigPath(RunContext& run, std::string* rivuv, int path_max) {
  std::string home;
  if (!run.os.GetEnv("RIVUV", &home)) home.clear();
  *rivuv = home;
  const size_t limit = static_cast<size_t>(path_max);
  if (home.size() > limit) home.resize(limit);
  if (!home.empty() && home.back() != '\\') home += '\\';
  std::string config_path = home + kConfigName;
  if (config_path.size() > limit) config_path.resize(limit);
  return config_path;
}

std::string ReadIndexDir(RunContext& run, const IndexState& index, const std::string& config_path) {
  FileHandle config = kNoFile;
  StopOnError(run, run.os.OpenExisting(config_path, index.OpenMode, &config), "opening",
              config_path);
  // A failed seek or read closes the file before the error stop: it is only
  // read, and a program that goes on (a test driving it in its own process)
  // must not keep it open.
  uint8_t record[config_layout::kIndexDirRecordSize];
  uint32_t got = 0;
  const char* failed = "seeking";
  int error = run.os.Seek(config, config_layout::kIndexDirRecord);
  if (error == kOk) {
    failed = "reading";
    error = run.os.Read(config, record, config_layout::kIndexDirRecordSize, &got);
    if (error == kOk && got < static_cast<uint32_t>(config_layout::kIndexDirRecordSize)) {
      error = kErrReadShort;
    }
  }
  if (error != kOk) {
    run.os.Close(config);
    ErrorStop(run, error, failed, config_path);
  }
  StopOnError(run, run.os.Close(config), "closing", config_path);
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
    WriteWarning(run,
                 "RIVUV is not set: " + config_name + " was looked for in the current directory");
  } else {
    WriteWarning(run, "RIVUV is " + names::PrintableName(rivuv) + " -> " + HostPlace(run, rivuv));
  }
  if (index_dir == nullptr) {
    WriteWarning(run, "no " + config_name + " at " + names::PrintableName(config_path) + " -> " +
                          HostPlace(run, config_path));
    return;
  }
  const std::string named =
      index_dir->empty() ? std::string("the current directory") : names::PrintableName(*index_dir);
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
  const std::string config_path = ConfigPath(run, &rivuv, index.RivuvPathMax);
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
