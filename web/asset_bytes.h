// The bytes of the site's own files in web/assets/, built into the
// program: each function is written by web/embed.cmake from its file.
#pragma once

#include <string_view>

namespace kelpie::web::asset_bytes {

std::string_view StyleCss();    // web/assets/style.css
std::string_view AppJs();       // web/assets/app.js
std::string_view FaviconSvg();  // web/assets/favicon.svg
std::string_view FeedCss();     // web/assets/feed.css

}  // namespace kelpie::web::asset_bytes
