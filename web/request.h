// What every answer takes from its request: the query's values, its page,
// and the index opened for it alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "nodes/index_view.h"
#include "platform/platform.h"
#include "web/answer.h"
#include "web/trust.h"

namespace kelpie::web {

// The query's value of key ("" when not given), in *value; a failure when
// it is longer than kMaxQuery.
bool QueryValue(const std::multimap<std::string, std::string>& query, const std::string& key,
                std::string* value, Failure* failure);

// page=N, from 1; 1 when not given.
bool PageOf(const std::multimap<std::string, std::string>& query, int64_t* page, Failure* failure);

// Opens the index for one request and hands it to answer; the index and
// the nodelists it names are closed when the answer is made. A missing or
// damaged index, or a nodelist it names that is gone (with hold_lists),
// gives a failure instead: as JSON when json, else fail_page's. With
// hold_lists, the lists are opened with the index, and every stamp an
// answer is judged by is of those open files.
using IndexBody = std::function<Answer(view::IndexView&, Trust&)>;
Answer WithIndex(Platform& host, const Settings& settings, bool hold_lists, bool json,
                 const IndexBody& body, const std::function<Answer(const Failure&)>& fail_page);

}  // namespace kelpie::web
