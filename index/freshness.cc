// The rule that tells whether a nodelist changed after its index.
#include "index/freshness.h"

namespace kelpie {

ListChange JudgeNodelist(int64_t list_write_time, int64_t list_change_time, int64_t index_date,
                         int64_t now) {
  if (index_date > now) return ListChange::kIndexAhead;
  if (list_write_time > index_date && list_write_time <= now) return ListChange::kWrittenAfter;
  if (list_change_time > index_date) return ListChange::kChangedAfter;
  return ListChange::kUnchanged;
}

}  // namespace kelpie
