// kelpiediff --history: the new list read as kelpiehistory import reads it
// and recorded in the history's store.
#include "nodediff/recorder.h"

#include "chronicle/reading.h"
#include "chronicle/store.h"
#include "files/list_file.h"

namespace kelpie::nodediff {

using history::ListFile;
using history::ListProblem;
using history::ListRead;
using history::ListReadCode;
using history::ListText;
using history::ReadListFile;
using history::Store;

// Reads and checks the finished list before the store is opened, so a list that cannot be taken
// leaves the database alone. A failed status from the open, the listing or the add skips what
// follows and is returned as it stands; *said stays empty unless the add succeeded.
Status RecordList(Platform& os, const std::string& database, const std::string& list,
                  bool only_newer, std::string* said) {
  said->clear();
  ListFile file;
  ListRead read = ReadListFile(os, list, &file);
  if (read.problem != ListProblem::kNone) {
    return Status{ListReadCode(read), list + ": " + read.message};
  }
  Store store;
  Status status = store.Open(database, true);
  // Year and day packed into one number that sorts by date: day 3 of 1999 gives 1999003, above
  // 1998365.
  const int key = file.year * 1000 + file.day;
  if (status.ok() && only_newer) {
    std::vector<history::HeldList> held;
    status = store.Lists(&held);
    for (const history::HeldList& one : held) {
      // An equal key counts too, so a list already held ends quietly.
      if (status.ok() && one.key() >= key) return Status{};
    }
  }
  Store::Added added = Store::Added::kNew;
  if (status.ok()) status = store.Add(file, &added);
  if (!status.ok()) return status;
  *said = "history " + database + ": " + ListText(key) +
          (added == Store::Added::kNew    ? " recorded"
           : added == Store::Added::kSame ? " held already"
                                          : " recorded, replacing the list held");
  return Status{};
}

}  // namespace kelpie::nodediff
