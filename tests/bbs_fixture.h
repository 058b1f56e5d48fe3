// A BBS laid out in a fresh temporary directory (index, CONFIG.SL2,
// nodelists), the real program run in it, and what a correct index for a
// set of nodes must hold, worked out independently of the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "driver/run.h"
#include "platform/fault_platform.h"
#include "tests/index_bytes.h"
#include "tests/test_util.h"

namespace kelpie::test {

// One expected node: what its IndexEntry holds, and its sysop name as the
// index orders it.
struct ExpectedNode {
  uint8_t nodelist = 0;
  uint16_t zone = 0, net = 0, node = 0;
  uint8_t rest_length = 0;
  int32_t rest_offset = 0;
  std::string name;    // upper case, underscores as blanks, first 25
  bool in_net = true;  // false for nodes before the run's first header
  int ordinal = 0;     // compile order
};

// Builds nodelist text line by line and keeps, for every line that becomes
// a node, the entry it must give: offsets are counted as the text is built.
class NodelistText {
 public:
  explicit NodelistText(uint8_t nodelist_number, const char* line_end = "\r\n")
      : number_(nodelist_number), line_end_(line_end) {}
  // A line that is not a node (comment, PVT, HOLD, DOWN, anything rejected).
  NodelistText& Other(const std::string& line);
  // A node line: keyword, number, then the rest (system,location,sysop,...).
  // zone/net are what the line files the node under.
  NodelistText& Node(const std::string& keyword, const std::string& number, const std::string& rest,
                     uint16_t zone, uint16_t net, uint16_t node, bool in_net = true);
  NodelistText& Raw(const std::string& bytes);
  const std::string& text() const { return text_; }
  const std::vector<ExpectedNode>& nodes() const { return nodes_; }

 private:
  uint8_t number_;
  std::string line_end_;
  std::string text_;
  std::vector<ExpectedNode> nodes_;
};

// The sysop name the index orders by: the fifth field of the rest
// (system,location,sysop,...), upper-cased, underscores as blanks, 25 chars.
std::string SortName(const std::string& rest);

// The node and name sections a correct compile gives for these nodes, in
// compile order; keys are assumed unique (the order of equal keys belongs
// to the program's sort and is tested on its own).
std::string ExpectedSections(const std::vector<ExpectedNode>& nodes);
std::string EntryBytes(const ExpectedNode& node, bool name_section);

using RunResult = ProgramResult;

// The banner both programs begin with (this build's title).
std::string Banner();
std::string UpToDateLine();
// "Reading NAME... Zone      " and each zone shown in place.
std::string ReadingLine(const std::string& name, const std::vector<int64_t>& zones);
// The name pass's progress when all nodes fit one budget: each first
// letter, then a backspace.
std::string NameProgress(const std::vector<ExpectedNode>& nodes);
// Everything from "Sorting by node number..." to the nets total.
std::string SortingAndTotals(const std::vector<ExpectedNode>& nodes, int nets);
// A sysop name for node i of a fixture: first letters spread over A to Z.
std::string FixtureName(int i);

class Bbs {
 public:
  Bbs();
  const std::string& dir() const { return root_.path(); }
  std::string Path(const std::string& relative) const { return root_ / relative; }
  void Write(const std::string& relative, const std::string& bytes, int64_t mtime = 0);
  std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }
  bool Exists(const std::string& relative) const { return FileExists(Path(relative)); }
  std::vector<std::string> Files(const std::string& relative = ".") const {
    return ListDir(Path(relative));
  }

  // Runs this build's real program with the arguments given as words of
  // its command line, cwd the BBS directory (or a directory below it), with
  // a clean environment: TZ=UTC, PATH, and env.
  // file_size_limit >= 0 runs it under that RLIMIT_FSIZE, SIGXFSZ at its
  // default action.
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, const std::string& cwd = ".",
                int64_t file_size_limit = -1) const;

  // Runs the same program inside this process on the test platform, with
  // the given faults and, when pool_bytes >= 0, that memory pool.
  RunResult RunInProcess(const std::vector<std::string>& args,
                         const std::vector<Fault>& faults = {}, int64_t pool_bytes = -1,
                         const std::map<std::string, std::string>& env = {},
                         std::vector<LoggedOp>* log = nullptr) const;

 private:
  TempDir root_;
};

// One run of this build's logic inside the test, on the test platform over
// a scratch directory, for driving single steps.
class RunHarness {
 public:
  explicit RunHarness(int64_t pool_bytes = 64 << 20);
  ~RunHarness();
  Run& run() { return *run_; }
  FaultPlatform& platform() { return *faults_; }
  const std::string& dir() const { return root_.path(); }
  std::string Path(const std::string& relative) const { return root_ / relative; }
  // Sets the table (entries as TableSpec), reserves the working memory,
  // starts the letter chain and creates the work file: the state of a run
  // just before its first nodelist.
  void PrepareCompile(const std::vector<TableSpec>& table);
  // Writes a nodelist file (name relative to the directory).
  void WriteNodelist(const std::string& name, const std::string& text);
  // The records of the work file, decoded.
  std::vector<NodeFields> WorkRecords() const;
  // NetTable entry n (1-based): zone, net, count, first.
  std::tuple<uint16_t, uint16_t, uint16_t, int32_t> Net(int n);
  // Leaves exactly free_bytes of free memory in the pool.
  void SetFreeMemory(int64_t free_bytes);

 private:
  TempDir root_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Platform> host_;
  std::unique_ptr<FaultPlatform> faults_;
  std::unique_ptr<Run> run_;
  std::vector<uint8_t> table_;
};

}  // namespace kelpie::test
