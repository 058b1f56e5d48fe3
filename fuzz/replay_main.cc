// Runs a fuzz target's LLVMFuzzerTestOneInput once on every file named, or
// on every file in a directory named, without libFuzzer: so the seeds and
// the saved regressions can be replayed by any compiler's build. A missing
// directory is no inputs. A broken invariant aborts, as under libFuzzer.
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

void Collect(const std::string& path, std::vector<std::string>* files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.empty() && name[0] != '.') names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) Collect(path + "/" + name, files);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) Collect(argv[i], &files);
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
