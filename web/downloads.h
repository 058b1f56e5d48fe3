// kelpieweb's downloads: /download/FIDOUSER.LST and /download/KIND[/SCOPE],
// made as kelpieview --userlist and --export make them, and the pages'
// links to them.
#pragma once

#include <string>

#include "platform/platform.h"
#include "web/answer.h"

namespace kelpie::web {

// Links to the exports of the whole index (scope ""), a zone ("2") or a
// net ("2:5020").
std::string DownloadsHtml(const Settings& s, const std::string& scope);

// /download/FIDOUSER.LST, made as kelpieview --userlist makes it, and
// /download/KIND[/ZONE | /ZONE:NET], kelpieview's --export KIND (rest:
// what follows /download/).
Answer Download(Platform& host, const Settings& s, const std::string& rest);

}  // namespace kelpie::web
