// Micro-benchmarks: the line reader with SplitLine, the node-number pass and
// the sysop-name pass, on a generated nodelist of 40,000 nodes. Each pass is
// timed alone, on state set up outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/run.h"
#include "index/writer.h"
#include "nodelist/split_line.h"
#include "passes/name_pass.h"
#include "passes/node_pass.h"
#include "platform/platform.h"
#include "run/context.h"
#include "store/letter_chain.h"
#include "store/work_file.h"
#include "tests/reference_split_line.h"

namespace kelpie {
namespace {

// A nodelist shaped like the world list: zones, nets of 1 to 150 nodes,
// hubs, some private nodes, realistic fields.
std::string MakeNodelist(int nodes) {
  // The draws below index these tables with % 24 and % 20, so those figures must follow the number
  // of names in each: 24 first names and 20 last names.
  static const char* const kFirst[] = {"John", "Mike", "Dave", "Bob",   "Jim",  "Tom",
                                       "Bill", "Paul", "Mark", "Steve", "Rick", "Al",
                                       "Ed",   "Ken",  "Ron",  "Gary",  "Jan",  "Hans",
                                       "Kari", "Lars", "Pete", "Wim",   "Ivan", "Yuri"};
  static const char* const kLast[] = {"Smith",   "Jones", "Brown",  "Miller",   "Davis",
                                      "Wilson",  "Moore", "Taylor", "Anderson", "Thomas",
                                      "Jackson", "White", "Harris", "Martin",   "Garcia",
                                      "Clark",   "Lewis", "Walker", "Young",    "King"};
  // The seed is fixed, so repeated runs of one program time the same text.
  std::mt19937 random(1);
  std::string text = ";A FidoNet Nodelist for a benchmark\r\n";
  int made = 0;
  // Every Zone, Host and node line counts as one entry in made; the leading comment line does not.
  // A zone has room for 300 nets of about 75 entries on average, some 22,650, so 40,000 nodes run
  // on into a second zone.
  for (int zone = 1; made < nodes; ++zone) {
    text += "Zone," + std::to_string(zone) + ",Zone_" + std::to_string(zone) +
            ",Somewhere,Zed_Coord,1-1-1,9600,CM,XA\r\n";
    ++made;
    for (int net = 100; net < 400 && made < nodes; ++net) {
      text += "Host," + std::to_string(net) + ",Net_" + std::to_string(net) +
              ",Town,Host_Sysop,1-2-3,9600,CM\r\n";
      ++made;
      // The size counts the host itself: 1 gives a net of the Host line alone, 150 gives nodes 1
      // to 149 below it.
      const int size = 1 + static_cast<int>(random() % 150);
      for (int node = 1; node < size && made < nodes; ++node, ++made) {
        // One line in 20 is a hub, and of the others one in 30 is private. The rest get an empty
        // keyword, so their line begins with the comma.
        const char* keyword = random() % 20 == 0 ? "Hub" : (random() % 30 == 0 ? "Pvt" : "");
        // The last part of the phone number is 1000 to 9999, so it has four digits whatever is
        // drawn.
        text += std::string(keyword) + "," + std::to_string(node) + ",The_" + kLast[random() % 20] +
                "_BBS,Some_Town_Region," + kFirst[random() % 24] + "_" + kLast[random() % 20] +
                ",1-555-" + std::to_string(1000 + random() % 9000) + ",9600,CM,XA,V32B,V42B\r\n";
      }
    }
  }
  return text;
}

// Packs a name into a 47-byte table entry of two length-prefixed fields: path at byte 0 with room
// for 40 characters, ext at byte 41 with room for 5. NODELIST and 123 give 8 in byte 0, the name
// in bytes 1 to 8, 3 in byte 41 and the digits in bytes 42 to 44; the rest stays zero. A path over
// 40 characters would run into the second field.
std::string EntryBytes(const std::string& path, const std::string& ext) {
  std::string e(47, '\0');
  e[0] = static_cast<char>(path.size());
  e.replace(1, path.size(), path);
  e[41] = static_cast<char>(ext.size());
  e.replace(42, ext.size(), ext);
  // An ext of more than 5 characters makes the replace above lengthen the string; this cuts it
  // back to the entry's size.
  e.resize(47);
  return e;
}

// The host, with the console swallowed so progress does not mix with the
// benchmark's table.
class Quiet final : public Platform {
 public:
  explicit Quiet(Platform* inner) : inner_(inner) {}
  int OpenExisting(const std::string& n, int m, FileHandle* f) override {
    return inner_->OpenExisting(n, m, f);
  }
  int OpenReadOnly(const std::string& n, FileHandle* f) override {
    return inner_->OpenReadOnly(n, f);
  }
  int Create(const std::string& n, bool l, FileHandle* f) override {
    return inner_->Create(n, l, f);
  }
  int Read(FileHandle f, void* b, uint32_t s, uint32_t* g) override {
    return inner_->Read(f, b, s, g);
  }
  int Write(FileHandle f, const void* b, uint32_t s) override { return inner_->Write(f, b, s); }
  int Seek(FileHandle f, int64_t o) override { return inner_->Seek(f, o); }
  int FileSize(FileHandle f, int64_t* s) override { return inner_->FileSize(f, s); }
  int FileStampOf(FileHandle f, FileStamp* s) override { return inner_->FileStampOf(f, s); }
  int Commit(FileHandle f) override { return inner_->Commit(f); }
  int Close(FileHandle f) override { return inner_->Close(f); }
  int Delete(const std::string& n) override { return inner_->Delete(n); }
  int Rename(const std::string& a, const std::string& b) override { return inner_->Rename(a, b); }
  int SetFileTime(const std::string& n, int64_t s) override { return inner_->SetFileTime(n, s); }
  int GetFileTime(const std::string& n, int64_t* t) override { return inner_->GetFileTime(n, t); }
  int64_t Now() override { return inner_->Now(); }
  void Sleep(int ms) override { inner_->Sleep(ms); }
  void FindFiles(const std::string& p, uint8_t m, std::vector<FoundFile>* f) override {
    inner_->FindFiles(p, m, f);
  }
  int LocateName(const std::string& n, NameLocation* w) override {
    return inner_->LocateName(n, w);
  }
  int AppendLine(const std::string& p, const std::string& l) override {
    return inner_->AppendLine(p, l);
  }
  int MakePrivateDirectory(const std::string& d, std::string* n) override {
    return inner_->MakePrivateDirectory(d, n);
  }
  int RemoveDirectory(const std::string& n) override { return inner_->RemoveDirectory(n); }
  int RunProgram(const std::vector<std::string>& a, const std::string& d, uint64_t l,
                 int* s) override {
    return inner_->RunProgram(a, d, l, s);
  }
  bool GetEnv(const std::string& n, std::string* v) override { return inner_->GetEnv(n, v); }
  int Allocate(uint32_t s, void** b) override { return inner_->Allocate(s, b); }
  void Release(void* b, uint32_t s) override { inner_->Release(b, s); }
  int32_t FreeMemory() override { return inner_->FreeMemory(); }
  // This and the next two overrides answer without asking inner_. Error lines are dropped as well
  // as progress, so a run that reports trouble through them shows nothing in the benchmark's
  // output.
  int WriteConsole(const void*, size_t) override { return 0; }
  bool OutputClosed() override { return false; }
  void WriteErrorLine(const std::string&) override {}
  const HostProfile& profile() const override { return inner_->profile(); }

 private:
  // Not owned: the wrapped platform must outlive this one. Stage sees to that by declaring host
  // before os, as members are destroyed in reverse order.
  Platform* inner_;
};

// A scratch BBS with one nodelist, made once per process.
struct Scene {
  std::string dir;
  std::string text;
  std::string table;
  Scene() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // literal's pointer.
    char templ[] = "/tmp/kelpie-bench-XXXXXX";
    dir = mkdtemp(templ);
    text = MakeNodelist(40000);
    std::FILE* f = std::fopen((dir + "/NODELIST.123").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The entry must name the file written above, NODELIST.123 in dir, for the runs to find it.
    table = EntryBytes("NODELIST", "123");
  }
  // Removes the whole tree, with whatever the runs left beside the nodelist.
  ~Scene() { std::filesystem::remove_all(dir); }
};

// The scene is built at the first call and removed at normal exit. Each benchmark calls this
// before its timed loop, so the building is never measured, and later calls share the same files
// and text.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

// One run set up to the start of its compile.
struct Stage {
  std::unique_ptr<Platform> host;
  std::unique_ptr<Platform> os;
  std::unique_ptr<Run> run;
  // A copy for each stage, because the run gets a writable pointer into it; whatever a run does to
  // its entry, the next stage starts from the scene's.
  std::string table;
  explicit Stage(Scene& scene) : table(scene.table) {
    HostOptions options;
    options.profile = BuildProfile();
    options.base_dir = scene.dir;
    // The options take only a pointer to the map, so it is static and outlives every stage.
    static const std::map<std::string, std::string> env;
    options.env = &env;
    MakeHostPlatform(options, &host);
    os = std::make_unique<Quiet>(host.get());
    run = std::make_unique<Run>(*os);
    // The count must match the table, which holds a single 47-byte entry.
    run->index.NodelistCount = 1;
    run->index.NodelistTable = reinterpret_cast<uint8_t*>(table.data());
    // The memory comes first: the letter chain starts in a block that this call reserves.
    ReserveWorkingMemory(*run);
    StartLetterChain(run->chain, run->memory.first_chain_block);
    CreateWorkFile(*run, run->work);
  }
  void Compile() { CompileAll(*run); }
  void StartIndex() { CreateNewIndex(*run, run->index); }
  void ReleaseWorkBuffer() {
    // The release comes before the pointers are cleared, as it needs the block's address;
    // afterwards neither pointer can lead a later step to the block.
    ReleaseReserved(*run, run->memory.work_buffer);
    run->memory.work_buffer = nullptr;
    run->work.WorkBuffer = nullptr;
  }
  ~Stage() {
    // Only handles still open are closed, and through os, which the members' destruction has not
    // yet reached. The run goes next, while the platform it was built on still exists.
    if (run->work.file != kNoFile) os->Close(run->work.file);
    if (run->index.new_index != kNoFile) os->Close(run->index.new_index);
    run.reset();
  }
};

void BM_SplitLine(benchmark::State& state) {
  Scene& scene = TheScene();
  // The lines of the nodelist, without their ends.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < scene.text.size()) {
    // MakeNodelist ends every line with CR LF, so the search always finds an end here; text
    // without a final one would need its own case.
    size_t end = scene.text.find("\r\n", at);
    // A line is cut to 255 bytes because its length has to fit the single byte CurrentLine[0].
    lines.push_back(scene.text.substr(at, std::min<size_t>(end - at, 255)));
    at = end + 2;
  }
  LineFields fields;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& line : lines) {
      fields.CurrentLine[0] = static_cast<uint8_t>(line.size());
      std::memcpy(fields.CurrentLine + 1, line.data(), line.size());
      SplitLine(fields);
      // Only accepted lines have their number parsed. The sum gives the results a use, so the
      // compiler cannot drop the calls.
      if (!fields.line_rejected) sum += ParseNumber(fields);
    }
    benchmark::DoNotOptimize(sum);
  }
  // The items are lines, not nodes: 40,001 in each iteration, with the leading comment line.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

void BM_ReadAndCompile(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs a new stage, since a compile fills the run's tables and work file.
    Stage stage(scene);
    state.ResumeTiming();
    stage.Compile();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(scene.text.size()));
}

void BM_NodePass(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    state.PauseTiming();
    Stage stage(scene);
    // The node pass works on what the compile leaves in the run and on the new index, so both are
    // made before the clock resumes.
    stage.Compile();
    stage.StartIndex();
    state.ResumeTiming();
    // The sort is timed as part of this pass. Its bounds are 1-based and inclusive, 1 to NetCount.
    SortNets(stage.run->compile, 1, stage.run->compile.NetCount);
    stage.run->work.WorkPosition = -1;
    NodePass(*stage.run, stage.run->compile, stage.run->work, stage.run->index);
  }
}

void BM_NamePass(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    state.PauseTiming();
    Stage stage(scene);
    stage.Compile();
    stage.StartIndex();
    // The steps BM_NodePass times are setup here, in the same order, so that only NamePass is
    // measured.
    SortNets(stage.run->compile, 1, stage.run->compile.NetCount);
    stage.run->work.WorkPosition = -1;
    NodePass(*stage.run, stage.run->compile, stage.run->work, stage.run->index);
    stage.ReleaseWorkBuffer();
    state.ResumeTiming();
    Run& run = *stage.run;
    // The pass takes the letter chain, work file, index and node total as the earlier steps left
    // them, so none of those steps can be skipped in the setup.
    NamePass(run, run.names, {run.chain, run.work, run.index, run.compile.NodeTotal});
  }
}

BENCHMARK(BM_SplitLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamePass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelpie

// Defines main, so it stands outside the namespaces.
BENCHMARK_MAIN();
