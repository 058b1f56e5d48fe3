// What every build's tests set up the same way: the bytes of NLINDEX.SL2 and
// CONFIG.SL2 as the BBS package writes them, and a program's entry point run
// inside the test on the fault-injecting platform. Nothing here depends on
// the build's figures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "tests/test_util.h"

namespace kelpie::test {

// value as `bytes` little-endian bytes, appended to out.
void PutLe(std::string* out, uint64_t value, int bytes);

// One configured nodelist of the index's table.
struct TableSpec {
  std::string path;       // without extension, as the BBS package holds it
  std::string extension;  // as the last compile recorded it
  uint16_t highest_zone = 0;
};

// One 47-byte table entry; an empty path gives a cleared slot.
std::string TableEntryBytes(const TableSpec& entry);

// The bytes of an index: header (FirstEntryOffset from the table), the
// table, and whatever follows (the flag and sections of an earlier compile).
// The package's own header bytes around FirstEntryOffset hold fixed values
// that a compile must carry over.
std::string IndexBytes(const std::vector<TableSpec>& table, const std::string& tail = "\x01");

// A CONFIG.SL2 of 300 bytes whose record at 155 names index_dir.
std::string ConfigBytes(const std::string& index_dir);

// What a program does with its platform and its arguments, to its exit code.
using ProgramMain = std::function<int(Platform&, const std::vector<std::string>&)>;

// Runs main inside this process on the fault platform over the host
// directory dir, with the profile and environment given, the faults added
// and, when pool_bytes >= 0, that memory pool; the log of every operation
// is kept in log when given.
ProgramResult RunInProcessIn(const std::string& dir, const HostProfile& profile,
                             const ProgramMain& main, const std::vector<std::string>& args,
                             const std::vector<Fault>& faults = {}, int64_t pool_bytes = -1,
                             const std::map<std::string, std::string>& env = {},
                             std::vector<LoggedOp>* log = nullptr);

}  // namespace kelpie::test
