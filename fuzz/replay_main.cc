// Runs a fuzz target's LLVMFuzzerTestOneInput once on every file named, or
// on every file in a directory named, without libFuzzer: so the seeds and
// the saved regressions can be replayed by any compiler's build. A broken
// invariant aborts, as under libFuzzer. A path named that is not there,
// or no input at all, fails the replay: a corpus renamed or emptied must
// not pass as one that ran clean.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// False when path is not there or cannot be listed.
bool Collect(const std::string& path, std::vector<std::string>* files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return true;
  }
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (!name.empty() && name[0] != '.') names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  bool all = true;
  for (const std::string& name : names) all = Collect(path + "/" + name, files) && all;
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!Collect(argv[i], &files)) {
      std::fprintf(stderr, "%s: cannot find or list %s\n", kelpie::fuzz::kTargetName, argv[i]);
      return 1;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s: no inputs to replay\n", kelpie::fuzz::kTargetName);
    return 1;
  }
  for (const std::string& file : files) {
    std::string bytes;
    if (!kelpie::fuzz::ReadHostFile(file, &bytes)) {
      std::fprintf(stderr, "%s: cannot read %s\n", kelpie::fuzz::kTargetName, file.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %zu inputs ran clean\n", kelpie::fuzz::kTargetName, files.size());
  return 0;
}
