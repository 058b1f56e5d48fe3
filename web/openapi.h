// /api/openapi.json: the API described as an OpenAPI 3.0 document, every
// call with its parameters and the shape of its answers.
#pragma once

#include "web/answer.h"

namespace kelpie::web {

// The document for this server: its calls under the base path, and the
// history's calls only when it serves a history.
Answer OpenApi(const Settings& s);

}  // namespace kelpie::web
