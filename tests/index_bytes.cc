/*
 * Builds the files and the run environment that tests share. The byte builders nest: IndexBytes
 * writes a 12-byte header with PutLe, adds one TableEntryBytes result per nodelist and ends with
 * the caller's tail. ConfigBytes stands alone, and RunInProcessIn calls a program's entry point
 * directly on a fault platform laid over a host directory.
 */
#include "tests/index_bytes.h"

#include <memory>
#include <stdexcept>

#include "tests/test_util.h"

namespace kelpie::test {

void PutLe(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string TableEntryBytes(const TableSpec& entry) {
  // Byte 0 is the path's length, 1 to 40 the path, 41 the extension's length, 42 to 44 the
  // extension, 45 and 46 the zone, low byte first.
  std::string bytes(47, '\0');
  bytes[0] = static_cast<char>(entry.path.size());
  bytes.replace(1, entry.path.size(), entry.path);
  bytes[41] = static_cast<char>(entry.extension.size());
  bytes.replace(42, entry.extension.size(), entry.extension);
  bytes[45] = static_cast<char>(entry.highest_zone & 0xFF);
  bytes[46] = static_cast<char>(entry.highest_zone >> 8);
  bytes.resize(47);
  return bytes;
}

std::string IndexBytes(const std::vector<TableSpec>& table, const std::string& tail) {
  // The package's own header bytes around FirstEntryOffset: any values,
  // to show they are carried over unchanged.
  std::string bytes = "SL2\x01";
  // One more than the table's end: with one entry, 12 + 47 = 59 bytes precede the tail and the
  // field holds 60.
  PutLe(&bytes, 13 + 47 * table.size(), 4);
  PutLe(&bytes, 0x07005AA5u, 4);
  for (const TableSpec& entry : table) bytes += TableEntryBytes(entry);
  return bytes + tail;
}

std::string ConfigBytes(const std::string& index_dir) {
  std::string bytes(300, '\x55');
  bytes[155] = static_cast<char>(index_dir.size());
  bytes.replace(156, index_dir.size(), index_dir);
  bytes.resize(300);
  return bytes;
}

ProgramResult RunInProcessIn(const std::string& dir, const HostProfile& profile,
                             const ProgramMain& main, const std::vector<std::string>& args,
                             const std::vector<Fault>& faults, int64_t pool_bytes,
                             const std::map<std::string, std::string>& env,
                             std::vector<LoggedOp>* log) {
  // Declared before the platform that points to it, so it is destroyed after it.
  std::unique_ptr<Platform> host = MakeTestHost(dir, &env, -2, profile);
  FaultPlatform platform(host.get());
  for (const Fault& fault : faults) platform.AddFault(fault);
  if (pool_bytes >= 0) platform.SetPoolBytes(pool_bytes);
  ProgramResult result;
  result.exit_code = main(platform, args);
  result.out = platform.console();
  result.err = platform.errors();
  if (log) *log = platform.log();
  return result;
}

}  // namespace kelpie::test
