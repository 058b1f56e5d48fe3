// The history's store on SQLite.
#include "chronicle/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>

#include "format/address.h"
#include "lists/report.h"

namespace kelpie::history {

namespace {

// "KLPH": what marks a database as ours.
constexpr int kApplicationId = 0x4B4C5048;

// The longest value a server's read-only connection takes from the file: SQLite
// refuses a longer one before it reads it (a line is kept to kLineKept,
// and the schema's text to a few hundred bytes), so that a damaged row of
// gigabytes costs a reader nothing.
constexpr int kLongestValue = 64 * 1024;

const char kSchema[] =
    "CREATE TABLE lists(key INTEGER PRIMARY KEY, year INTEGER NOT NULL, day INTEGER NOT NULL,"
    " date TEXT NOT NULL, crc INTEGER NOT NULL, digest INTEGER NOT NULL, nodes INTEGER NOT NULL,"
    " first_line TEXT NOT NULL);"
    "CREATE TABLE zones(list INTEGER NOT NULL, zone INTEGER NOT NULL, nodes INTEGER NOT NULL,"
    " PRIMARY KEY(list, zone)) WITHOUT ROWID;"
    "CREATE TABLE versions(id INTEGER PRIMARY KEY, zone INTEGER NOT NULL, net INTEGER NOT NULL,"
    " node INTEGER NOT NULL, occurrence INTEGER NOT NULL, first INTEGER NOT NULL,"
    " last INTEGER NOT NULL, sysop TEXT NOT NULL, line TEXT NOT NULL);"
    "CREATE INDEX versions_address ON versions(zone, net, node, first);"
    "CREATE INDEX versions_first ON versions(first);"
    "CREATE INDEX versions_last ON versions(last);"
    "CREATE INDEX versions_sysop ON versions(sysop);";

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    result_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return result_ == SQLITE_OK; }
  Statement& Bind(int at, int64_t value) {
    if (ok()) sqlite3_bind_int64(stmt_, at, value);
    return *this;
  }
  Statement& Bind(int at, const std::string& text) {
    if (ok())
      sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or the failure.
  int Step() { return ok() ? sqlite3_step(stmt_) : result_; }
  // Runs it to its end and makes it ready for new values.
  bool Run() {
    int result = Step();
    sqlite3_reset(stmt_);
    return result == SQLITE_DONE || result == SQLITE_ROW;
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int result_ = SQLITE_OK;
};

using Key = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>;

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
Key KeyOf(const Version& v) { return {v.zone, v.net, v.node, v.occurrence}; }
Key KeyOf(const NodeLine& n) { return {n.zone, n.net, n.node, n.occurrence}; }

// A list's key as kelpiehistory names the list: 2020-087.
std::string ListName(int key) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d-%03d", key / 1000, key % 1000);
  return name;
}

}  // namespace

std::string SysopKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c == '_') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

Store::~Store() {
  if (db_ != nullptr) sqlite3_close(db_);
}

Status Store::Fail(const std::string& doing) {
  const int result = db_ != nullptr ? sqlite3_extended_errcode(db_) & 0xff : SQLITE_CANTOPEN;
  const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open";
  if (db_ != nullptr && !sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (read_only_ && result == SQLITE_INTERRUPT) {
    return {kStoreFailed, path_ + ": " + doing + " took longer than " +
                              std::to_string(query_milliseconds_) + " ms, and was stopped"};
  }
  if (read_only_ && (result == SQLITE_READONLY || result == SQLITE_CANTOPEN)) {
    // A reader of a database in WAL mode needs its -shm file, and its -wal
    // file when that is there, or a directory in which it can make them.
    return {kStoreFailed, path_ + " cannot be read (" + why +
                              "): a reader needs the -shm file beside it" +
                              " (and the -wal file, if there is one) readable, or a directory" +
                              " it may write in, to make them there"};
  }
  switch (result) {
    case SQLITE_TOOBIG:
      return {kStoreFailed, path_ + " is damaged: " + doing + ", a value of more than " +
                                std::to_string(kLongestValue) +
                                " bytes, which no list's line comes near"};
    case SQLITE_FULL:
      return {kStoreFull, path_ + ": the disk is full (" + doing + "); the database is as it was"};
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return {kStoreReadOnly, path_ + " cannot be written (" + doing + ": " + why + ")"};
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return {kStoreNotOurs, path_ + " is not a kelpiehistory database (" + why + ")"};
    default:
      return {kStoreFailed, path_ + ": " + doing + " failed: " + why};
  }
}

Status Store::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(sql);
  return {};
}

// How SQLite opens the file. A reader opens a file it may write for
// writing too: after an import that was killed, the first connection must
// recover the write-ahead log, which a read-only one cannot do. A file
// marked read-only is opened for reading only.
namespace {
int OpenFlags(bool write, bool exists, const struct stat& info) {
  if (write) return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  return exists && (info.st_mode & 0222) != 0 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
}
}  // namespace

Status Store::Open(const std::string& path, bool write, int64_t max_bytes) {
  path_ = path;
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (!exists && !write) {
    return {kErrFileNotFound, path + ": no such history database"};
  }
  // A file marked read-only is not written, whoever runs.
  if (exists && write && (info.st_mode & 0222) == 0) {
    return {kStoreReadOnly, path + " is read-only; nothing written"};
  }
  if (sqlite3_open_v2(path.c_str(), &db_, OpenFlags(write, exists, info), nullptr) != SQLITE_OK) {
    if (write) {
      return {kStoreReadOnly, path + " cannot be opened for writing (" + sqlite3_errmsg(db_) + ")"};
    }
    return Fail("opening");
  }
  if (write && sqlite3_db_readonly(db_, "main") == 1) {
    return {kStoreReadOnly, path + " is read-only; nothing written"};
  }
  return Checked(write, max_bytes);
}

int Store::Interrupted(void* store) {
  const Store& self = *static_cast<const Store*>(store);
  return self.deadline_ != 0 && SteadyMilliseconds() > self.deadline_;
}

Status Store::OpenReadOnly(const std::string& path, int query_milliseconds) {
  path_ = path;
  read_only_ = true;
  query_milliseconds_ = query_milliseconds;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return {kErrFileNotFound, path + ": no such history database"};
  }
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return Fail("opening");
  }
  if (query_milliseconds > 0) sqlite3_progress_handler(db_, 1000, &Store::Interrupted, this);
  // A server's reader never needs more than a line. (kelpiehistory reads a
  // damaged row whole, to say where it stands, and a writer rewrites it
  // when it takes a list out.)
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLongestValue);
  Status status = Checked(false, 0);
  // Nor does a lock held by a writer keep it waiting for longer.
  if (query_milliseconds > 0) sqlite3_busy_timeout(db_, query_milliseconds);
  return status;
}

// A writer that finds another's lock tries again every few milliseconds
// (SQLite's own timeout sleeps 100 ms between tries, and so could miss the
// moment between two lists of another import again and again) until it
// has waited kWriterWaitMilliseconds for that lock.
int Store::WaitForLock(void* store, int tries) {
  Store& self = *static_cast<Store*>(store);
  const int64_t now = SteadyMilliseconds();
  if (tries == 0) self.waiting_since_ = now;
  if (now - self.waiting_since_ >= kWriterWaitMilliseconds) return 0;
  sqlite3_sleep(5);
  return 1;
}

// The header's marks. A writer reads them, and makes a new file ours, in
// one write transaction: of two writers that find the file new, the second
// waits for the first and then finds the schema the first made.
Status Store::Checked(bool write, int64_t max_bytes) {
  if (write) {
    sqlite3_busy_handler(db_, &Store::WaitForLock, this);
  } else {
    sqlite3_busy_timeout(db_, 10000);
  }
  Status status = write ? Exec("BEGIN IMMEDIATE") : Status{};
  if (!status.ok()) return status;
  int64_t application = 0, version = 0, objects = 0;
  {
    Statement id(db_, "PRAGMA application_id");
    if (id.Step() != SQLITE_ROW) return Fail("reading its header");
    application = id.Int(0);
  }
  {
    Statement user(db_, "PRAGMA user_version");
    if (user.Step() != SQLITE_ROW) return Fail("reading its header");
    version = user.Int(0);
  }
  {
    Statement count(db_, "SELECT count(*) FROM sqlite_master");
    if (count.Step() != SQLITE_ROW) return Fail("reading its schema");
    objects = count.Int(0);
  }
  if (application == 0 && objects == 0 && write) {
    const std::string header = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                               ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    status = Exec(header.c_str());
    if (status.ok()) status = Exec(kSchema);
  } else if (application == 0 && objects == 0) {
    status = {kStoreNotOurs, path_ + " holds no history yet"};
  } else if (application != kApplicationId) {
    status = {kStoreNotOurs, path_ + " is not a kelpiehistory database"};
  } else if (version > kSchemaVersion) {
    status = {kStoreNewer, path_ + " is of a newer kelpiehistory (version " +
                               std::to_string(version) + ", this one reads " +
                               std::to_string(kSchemaVersion) + ")"};
  }
  if (!write) return status;
  if (!status.ok()) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }
  status = Exec("COMMIT");
  return status.ok() ? Settings(max_bytes) : status;
}

// A writer's settings, outside any transaction (the journal's mode can
// change only there). Making a new file's journal WAL takes the write lock
// from within a read, which SQLite does not wait for (it calls no busy
// handler then, lest two such readers wait on each other): while another
// writer holds the lock, the change is tried again, as long as a writer
// waits for a lock.
Status Store::Settings(int64_t max_bytes) {
  const int64_t since = SteadyMilliseconds();
  int result;
  while ((result = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) !=
             SQLITE_OK &&
         (result & 0xff) == SQLITE_BUSY && SteadyMilliseconds() - since < kWriterWaitMilliseconds) {
    sqlite3_sleep(5);
  }
  Status status = result == SQLITE_OK ? Status{} : Fail("PRAGMA journal_mode=WAL");
  if (status.ok()) status = Exec("PRAGMA synchronous=NORMAL");
  if (status.ok() && max_bytes > 0) {
    const std::string limit = "PRAGMA max_page_count=" + std::to_string(max_bytes / 4096 + 1);
    status = Exec(limit.c_str());
  }
  return status;
}

Status Store::BeginRead() {
  if (db_ == nullptr) return Fail("reading");
  if (sqlite3_get_autocommit(db_) == 0) return {};
  deadline_ = query_milliseconds_ > 0 ? SteadyMilliseconds() + query_milliseconds_ : 0;
  Status status = Exec("BEGIN");
  // A deferred transaction takes its snapshot at its first read.
  if (status.ok()) {
    Statement first(db_, "SELECT count(*) FROM lists");
    if (first.Step() != SQLITE_ROW) status = Fail("reading the lists");
  }
  return status;
}

void Store::EndRead() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  deadline_ = 0;
}

Status Store::HasNodesIn(const Scope& scope, bool* held) {
  *held = false;
  Statement any(db_, scope.Whole() ? "SELECT 1 FROM versions LIMIT 1"
                     : scope.net < 0
                         ? "SELECT 1 FROM versions WHERE zone = ?1 LIMIT 1"
                         : "SELECT 1 FROM versions WHERE zone = ?1 AND net = ?2 LIMIT 1");
  if (!scope.Whole()) any.Bind(1, scope.zone);
  if (scope.net >= 0) any.Bind(2, scope.net);
  const int result = any.Step();
  if (result != SQLITE_ROW && result != SQLITE_DONE) return Fail("reading the versions");
  *held = result == SQLITE_ROW;
  return {};
}

Status Store::Neighbours(int key, int* before, int* after) {
  Statement b(db_, "SELECT max(key) FROM lists WHERE key < ?1");
  b.Bind(1, key);
  if (b.Step() != SQLITE_ROW) return Fail("reading the lists");
  *before = static_cast<int>(b.Int(0));
  Statement a(db_, "SELECT min(key) FROM lists WHERE key > ?1");
  a.Bind(1, key);
  if (a.Step() != SQLITE_ROW) return Fail("reading the lists");
  *after = static_cast<int>(a.Int(0));
  return {};
}

Status Store::Select(const std::string& where, const std::vector<int64_t>& values,
                     std::vector<Version>* out, const std::string* text) {
  Statement select(
      db_, "SELECT id, zone, net, node, occurrence, first, last, line FROM versions WHERE " +
               where + " ORDER BY zone, net, node, occurrence, first");
  if (text != nullptr) select.Bind(1, *text);
  for (size_t i = 0; i < values.size(); ++i) select.Bind(static_cast<int>(i + 1), values[i]);
  out->clear();
  int result;
  while ((result = select.Step()) == SQLITE_ROW) {
    if (read_only_ && static_cast<int64_t>(out->size()) >= kMostRows) {
      return {kStoreFailed,
              path_ + ": more than " + std::to_string(kMostRows) + " versions answer one query"};
    }
    Version v;
    v.id = select.Int(0);
    v.zone = static_cast<uint16_t>(select.Int(1));
    v.net = static_cast<uint16_t>(select.Int(2));
    v.node = static_cast<uint16_t>(select.Int(3));
    v.occurrence = static_cast<uint16_t>(select.Int(4));
    v.first = static_cast<int>(select.Int(5));
    v.last = static_cast<int>(select.Int(6));
    v.line = select.Text(7);
    if (v.line.size() > kLineKept) return Damaged(v);
    out->push_back(std::move(v));
  }
  if (result != SQLITE_DONE) return Fail("reading the versions");
  return {};
}

Status Store::Damaged(const Version& v) {
  if (db_ != nullptr && !sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return {kStoreFailed, path_ + " is damaged: the line of " + FormatAddress(v.zone, v.net, v.node) +
                            " in the lists of " + ListName(v.first) + " to " + ListName(v.last) +
                            " is " + std::to_string(v.line.size()) +
                            " bytes, and a list's line is kept to " + std::to_string(kLineKept) +
                            " (remove those lists and import them again)"};
}

// A list taken out: its own versions go and the others no longer stand in
// it. A re-issue puts a list in at once in its place, which joins the
// versions on each side again where its line is theirs; RemoveList joins
// them where they have one line.
Status Store::Remove(int key) {
  int before = 0, after = 0;
  Status status = Neighbours(key, &before, &after);
  if (!status.ok()) return status;
  Statement gone(db_, "DELETE FROM versions WHERE first = ?1 AND last = ?1");
  Statement later(db_, "UPDATE versions SET first = ?2 WHERE first = ?1");
  Statement earlier(db_, "UPDATE versions SET last = ?2 WHERE last = ?1");
  Statement list(db_, "DELETE FROM lists WHERE key = ?1");
  Statement zones(db_, "DELETE FROM zones WHERE list = ?1");
  if (!gone.Bind(1, key).Run() || (after != 0 && !later.Bind(1, key).Bind(2, after).Run()) ||
      (before != 0 && !earlier.Bind(1, key).Bind(2, before).Run()) || !list.Bind(1, key).Run() ||
      !zones.Bind(1, key).Run()) {
    return Fail("taking out the list held");
  }
  return {};
}

namespace {

// The statements that change the versions while a list is put in, prepared
// in this order.
struct VersionWriter {
  explicit VersionWriter(sqlite3* db)
      : set_last(db, "UPDATE versions SET last = ?2 WHERE id = ?1"),
        set_first(db, "UPDATE versions SET first = ?2 WHERE id = ?1"),
        drop(db, "DELETE FROM versions WHERE id = ?1"),
        insert(db,
               "INSERT INTO versions(zone, net, node, occurrence, first, last, sysop, line)"
               " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)") {}

  // A new version of node z:n/f (its occurrence o) from first to last.
  bool Add(uint16_t z, uint16_t n, uint16_t f, uint16_t o, int first, int last,
           const std::string& line) {
    return insert.Bind(1, z)
        .Bind(2, n)
        .Bind(3, f)
        .Bind(4, o)
        .Bind(5, first)
        .Bind(6, last)
        .Bind(7, SysopKey(nodediff::LineFields(line)[4]))
        .Bind(8, line)
        .Run();
  }

  Statement set_last;
  Statement set_first;
  Statement drop;
  Statement insert;
};

}  // namespace

// A list put in among those held: each node's line extends the version of
// the list before or the one after when it is the same, else is a new
// version; a version that stood across the new list's place is cut in two
// where the node differs or is absent.
Status Store::Insert(const ListFile& list) {
  const int key = list.year * 1000 + list.day;
  int before = 0, after = 0;
  Status status = Neighbours(key, &before, &after);
  if (!status.ok()) return status;
  std::vector<Version> across, ending, starting;
  if (before != 0 && after != 0) status = Select("first < ?1 AND last > ?1", {key}, &across);
  if (status.ok() && before != 0) status = Select("last = ?1", {before}, &ending);
  if (status.ok() && after != 0) status = Select("first = ?1", {after}, &starting);
  if (!status.ok()) return status;
  std::map<Key, Version*> across_of, ending_of, starting_of;
  for (Version& v : across) across_of[KeyOf(v)] = &v;
  for (Version& v : ending) ending_of[KeyOf(v)] = &v;
  for (Version& v : starting) starting_of[KeyOf(v)] = &v;

  // Every version of the list before is taken on first; those the new
  // list does not continue are set back below.
  Statement extend(db_, "UPDATE versions SET last = ?1 WHERE last = ?2");
  if (before != 0 && !extend.Bind(1, key).Bind(2, before).Run()) return Fail("extending versions");
  VersionWriter writer(db_);
  std::map<Key, bool> kept_across, continued;
  std::map<int, int64_t> zones;  // the nodes of each zone
  for (const NodeLine& node : list.nodes) {
    ++zones[node.zone];
    const Key k = KeyOf(node);
    auto a = across_of.find(k);
    if (a != across_of.end() && a->second->line == node.line) {
      kept_across[k] = true;
      continue;
    }
    auto e = ending_of.find(k);
    auto s = starting_of.find(k);
    const bool from_before = e != ending_of.end() && e->second->line == node.line;
    const bool into_after = s != starting_of.end() && s->second->line == node.line;
    bool ok = true;
    if (from_before) continued[k] = true;
    if (from_before && into_after) {
      ok = writer.set_last.Bind(1, e->second->id).Bind(2, s->second->last).Run() &&
           writer.drop.Bind(1, s->second->id).Run();
    } else if (into_after) {
      ok = writer.set_first.Bind(1, s->second->id).Bind(2, key).Run();
    } else if (!from_before) {
      ok = writer.Add(node.zone, node.net, node.node, node.occurrence, key, key, node.line);
    }
    if (!ok) return Fail("writing versions");
  }
  for (const Version& v : ending) {
    if (continued.count(KeyOf(v)) == 0 && !writer.set_last.Bind(1, v.id).Bind(2, before).Run()) {
      return Fail("writing versions");
    }
  }
  for (const Version& v : across) {
    if (kept_across.count(KeyOf(v)) != 0) continue;
    if (!writer.set_last.Bind(1, v.id).Bind(2, before).Run() ||
        !writer.Add(v.zone, v.net, v.node, v.occurrence, after, v.last, v.line)) {
      return Fail("writing versions");
    }
  }
  return Held(list, zones);
}

// The list's own row and its nodes per zone.
Status Store::Held(const ListFile& list, const std::map<int, int64_t>& zones) {
  const int key = list.year * 1000 + list.day;
  Statement held(db_,
                 "INSERT INTO lists(key, year, day, date, crc, digest, nodes, first_line)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!held.Bind(1, key)
           .Bind(2, list.year)
           .Bind(3, list.day)
           .Bind(4, IsoDate(list.year, list.day))
           .Bind(5, list.crc)
           .Bind(6, static_cast<int64_t>(list.digest))
           .Bind(7, static_cast<int64_t>(list.nodes.size()))
           .Bind(8, list.first_line)
           .Run()) {
    return Fail("writing the list");
  }
  Statement zone(db_, "INSERT INTO zones(list, zone, nodes) VALUES(?1, ?2, ?3)");
  for (const auto& [z, n] : zones) {
    if (!zone.Bind(1, key).Bind(2, z).Bind(3, n).Run()) return Fail("writing the zones");
  }
  return {};
}

Status Store::Add(const ListFile& list, Added* added) {
  const int key = list.year * 1000 + list.day;
  Status status = Exec("BEGIN IMMEDIATE");
  if (!status.ok()) return status;
  *added = Added::kNew;
  {
    Statement held(db_, "SELECT digest FROM lists WHERE key = ?1");
    held.Bind(1, key);
    int result = held.Step();
    if (result == SQLITE_ROW) {
      if (static_cast<uint64_t>(held.Int(0)) == list.digest) {
        *added = Added::kSame;
      } else {
        *added = Added::kReplaced;
      }
    } else if (result != SQLITE_DONE) {
      return Fail("reading the lists");
    }
  }
  if (*added == Added::kSame) return Exec("ROLLBACK");
  if (*added == Added::kReplaced) status = Remove(key);
  if (status.ok()) status = Insert(list);
  if (status.ok()) status = Exec("COMMIT");
  return status;
}

// The versions that end in the list before and begin in the list after
// with one line: one version from the first's first list to the second's
// last. Compared in SQLite, so that a damaged line is never read here.
Status Store::JoinAcross(int before, int after) {
  Statement pairs(db_,
                  "SELECT a.id, b.id, b.last FROM versions a JOIN versions b ON a.zone = b.zone"
                  " AND a.net = b.net AND a.node = b.node AND a.occurrence = b.occurrence"
                  " AND a.line = b.line WHERE a.last = ?1 AND b.first = ?2");
  pairs.Bind(1, before).Bind(2, after);
  std::vector<std::tuple<int64_t, int64_t, int64_t>> joined;
  int result;
  while ((result = pairs.Step()) == SQLITE_ROW)
    joined.emplace_back(pairs.Int(0), pairs.Int(1), pairs.Int(2));
  if (result != SQLITE_DONE) return Fail("reading the versions");
  Statement extend(db_, "UPDATE versions SET last = ?2 WHERE id = ?1");
  Statement drop(db_, "DELETE FROM versions WHERE id = ?1");
  for (const auto& [first, second, last] : joined) {
    if (!extend.Bind(1, first).Bind(2, last).Run() || !drop.Bind(1, second).Run()) {
      return Fail("joining versions");
    }
  }
  return {};
}

Status Store::RemoveList(int key, bool* held) {
  Status status = Exec("BEGIN IMMEDIATE");
  if (!status.ok()) return status;
  {
    Statement list(db_, "SELECT 1 FROM lists WHERE key = ?1");
    list.Bind(1, key);
    const int result = list.Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return Fail("reading the lists");
    *held = result == SQLITE_ROW;
  }
  if (!*held) return Exec("ROLLBACK");
  int before = 0, after = 0;
  status = Neighbours(key, &before, &after);
  if (status.ok()) status = Remove(key);
  if (status.ok() && before != 0 && after != 0) status = JoinAcross(before, after);
  if (status.ok()) status = Exec("COMMIT");
  return status;
}

Status Store::Lists(std::vector<HeldList>* lists) {
  Statement select(db_, "SELECT year, day, crc, nodes, first_line FROM lists ORDER BY key");
  lists->clear();
  int result;
  while ((result = select.Step()) == SQLITE_ROW) {
    HeldList list;
    list.year = static_cast<int>(select.Int(0));
    list.day = static_cast<int>(select.Int(1));
    list.crc = static_cast<uint16_t>(select.Int(2));
    list.nodes = select.Int(3);
    list.first_line = select.Text(4);
    if (list.first_line.size() > kLineKept) {
      return {kStoreFailed, path_ + " is damaged: the first line of the list of " +
                                ListName(list.key()) + " is " +
                                std::to_string(list.first_line.size()) +
                                " bytes, and a line is kept to " + std::to_string(kLineKept) +
                                " (remove the list and import it again)"};
    }
    lists->push_back(std::move(list));
  }
  if (result != SQLITE_DONE) return Fail("reading the lists");
  return {};
}

Status Store::VersionsOf(uint16_t zone, uint16_t net, uint16_t node,
                         std::vector<Version>* versions) {
  return Select("zone = ?1 AND net = ?2 AND node = ?3", {zone, net, node}, versions);
}

Status Store::OwnVersionsOf(uint16_t zone, uint16_t net, uint16_t node,
                            std::vector<Version>* versions) {
  return Select("zone = ?1 AND net = ?2 AND node = ?3 AND occurrence = 0", {zone, net, node},
                versions);
}

namespace {
// The condition of a list's versions within scope.
std::string InScope(const char* column, const Scope& scope, std::vector<int64_t>* values) {
  std::string where = std::string(column) + " = ?1";
  if (!scope.Whole()) {
    where += " AND zone = ?2";
    values->push_back(scope.zone);
  }
  if (scope.net >= 0) {
    where += " AND net = ?3";
    values->push_back(scope.net);
  }
  return where;
}
}  // namespace

Status Store::VersionsStarting(int key, std::vector<Version>* versions, const Scope& scope) {
  std::vector<int64_t> values = {key};
  const std::string where = InScope("first", scope, &values);
  return Select(where, values, versions);
}

Status Store::VersionsEnding(int key, std::vector<Version>* versions, const Scope& scope) {
  std::vector<int64_t> values = {key};
  const std::string where = InScope("last", scope, &values);
  return Select(where, values, versions);
}

Status Store::VersionsOfSysop(const std::string& name, std::vector<Version>* versions) {
  const std::string key = SysopKey(name);
  return Select("sysop = ?1", {}, versions, &key);
}

Status Store::ZoneCounts(int key, std::vector<ZoneCount>* counts) {
  Statement select(db_, "SELECT zone, nodes FROM zones WHERE list = ?1 ORDER BY zone");
  select.Bind(1, key);
  counts->clear();
  int result;
  while ((result = select.Step()) == SQLITE_ROW) {
    counts->push_back({static_cast<int>(select.Int(0)), select.Int(1)});
  }
  if (result != SQLITE_DONE) return Fail("reading the zones");
  return {};
}

}  // namespace kelpie::history
