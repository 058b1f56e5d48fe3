// The history's store: one SQLite database file. A node's line is kept
// once per distinct version, with the first and the last list it stands in
// (a list is known by its key, year * 1000 + day); the lists with their
// dates, CRCs and node counts; the nodes per zone of each list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/list_file.h"
#include "platform/status.h"

struct sqlite3;

namespace kelpie::history {

// kelpiehistory's exit codes for what the store refuses (see program.h).
enum StoreCode : int {
  kStoreOk = 0,
  kStoreNotOurs = 23,      // a file that is not a kelpiehistory database
  kStoreNewer = 24,        // a database of a newer version
  kStoreFull = 25,         // the disk is full
  kStoreReadOnly = 26,     // the database cannot be written (a read-only file or directory)
  kStoreFailed = 27,       // any other failure of the database
  kStoreNothingHeld = 28,  // nothing of what was asked is held
};

// A line longer than kLineKept in the file is damage: a read that meets it
// fails (kStoreFailed), saying which; a reader does not even read a value
// of more than 64 KiB through OpenReadOnly.

// The most rows one query of a read-only store returns: a world list has
// some 40,000 nodes, so only a list made to be hostile comes near it, and a
// server's query past it fails rather than hold such a list in memory.
constexpr int64_t kMostRows = 250000;

// A part of the network: a zone (net -1) or a net; zone -1 is all of it.
struct Scope {
  int zone = -1, net = -1;
  bool Whole() const { return zone < 0; }
};

constexpr int kSchemaVersion = 1;

// How long a writer waits for another writer's lock before it fails: an
// import holds the lock one list at a time (a tenth of a second or so for a
// world list of 34,000 nodes), and a writer that waits tries again between
// two of another import's lists; half an hour is far longer than a whole
// import of years of weekly lists takes.
constexpr int kWriterWaitMilliseconds = 30 * 60 * 1000;

struct HeldList {
  int year = 0, day = 0;
  int key() const { return year * 1000 + day; }
  uint16_t crc = 0;
  int64_t nodes = 0;
  std::string first_line;
};

// A version of a node's line, standing in the lists from first to last.
struct Version {
  int64_t id = 0;
  uint16_t zone = 0, net = 0, node = 0, occurrence = 0;
  int first = 0, last = 0;
  std::string line;
};

struct ZoneCount {
  int zone = 0;
  int64_t nodes = 0;
};

// The name as the sysop field is looked up by: '_' as ' ', ASCII letters
// in upper case.
std::string SysopKey(const std::string& name);

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (for writing: creates when missing) the database in path: a
  // StoreCode (or kErrFileNotFound) with the message saying what is wrong.
  // max_bytes, when not 0, is the most the database may grow to.
  Status Open(const std::string& path, bool write, int64_t max_bytes = 0);
  // Opens the database for reading only, as SQLite's read-only open does:
  // the file is never created or written, nor its log recovered unless
  // the -shm file can be written. Each query then gets at most
  // query_milliseconds (0: no limit) before it is interrupted.
  Status OpenReadOnly(const std::string& path, int query_milliseconds = 0);

  enum class Added { kNew, kSame, kReplaced };
  // The list, in one transaction: a list of a year and day already held
  // with the same bytes is left alone (kSame); with other bytes it
  // replaces the one held (kReplaced).
  Status Add(const ListFile& list, Added* added);

  // Takes the list of key out, in one transaction, as if it had never been
  // imported: its own versions go, one that began in it begins in the list
  // after it, one that ended in it ends in the list before, and two that it
  // parted (one line before it and after it) join. *held false: no such list.
  Status RemoveList(int key, bool* held);

  // Reads; each returns a StoreCode with its message.
  Status Lists(std::vector<HeldList>* lists);
  Status VersionsOf(uint16_t zone, uint16_t net, uint16_t node, std::vector<Version>* versions);
  // The versions of the node's first line in each list (occurrence 0).
  Status OwnVersionsOf(uint16_t zone, uint16_t net, uint16_t node, std::vector<Version>* versions);
  // The versions standing in list key that were not in the one before
  // (first == key), and those of the one before that end there (last == before).
  // Both within scope.
  Status VersionsStarting(int key, std::vector<Version>* versions, const Scope& scope = Scope());
  Status VersionsEnding(int key, std::vector<Version>* versions, const Scope& scope = Scope());
  // Whether any list held had a node in scope.
  Status HasNodesIn(const Scope& scope, bool* held);
  // A read transaction: every read from Begin to End sees the database as
  // it stood at the first of them, whatever a writer commits meanwhile.
  Status BeginRead();
  void EndRead();
  // Every version whose sysop field is name (case and '_' for ' ' aside).
  Status VersionsOfSysop(const std::string& name, std::vector<Version>* versions);
  Status ZoneCounts(int key, std::vector<ZoneCount>* counts);

 private:
  Status Fail(const std::string& doing);
  // A version whose line is longer than a list's line is kept to.
  Status Damaged(const Version& v);
  Status Exec(const char* sql);
  Status Remove(int key);
  Status JoinAcross(int before, int after);
  Status Insert(const ListFile& list);
  Status Held(const ListFile& list, const std::map<int, int64_t>& zones);
  Status Neighbours(int key, int* before, int* after);
  // The versions where holds, its ?1, ?2, ... the values (or ?1 the text).
  Status Select(const std::string& where, const std::vector<int64_t>& values,
                std::vector<Version>* out, const std::string* text = nullptr);
  Status Checked(bool write, int64_t max_bytes);
  Status Settings(int64_t max_bytes);
  static int Interrupted(void* store);
  static int WaitForLock(void* store, int tries);

  sqlite3* db_ = nullptr;
  std::string path_;
  bool read_only_ = false;
  int query_milliseconds_ = 0;
  int64_t deadline_ = 0;       // in steady-clock milliseconds, while a query runs
  int64_t waiting_since_ = 0;  // the same, since a writer found a lock held
};

}  // namespace kelpie::history
