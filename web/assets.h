// The site's own files, the same for every request: its style sheet
// (/style.css), its script (/app.js) and its icon (/favicon.svg).
#pragma once

namespace kelpie::web {

extern const char kStyle[];
extern const char kFavicon[];
extern const char kScript[];

}  // namespace kelpie::web
