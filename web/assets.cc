// The site's style sheet, script and icon, their bytes built in.
#include "web/assets.h"

#include <string>

#include "web/asset_bytes.h"

namespace kelpie::web {

Answer StyleSheet() {
  return {200, "text/css; charset=utf-8", std::string(asset_bytes::StyleCss()), Keep::kAsset};
}

Answer Script() {
  return {200, "text/javascript; charset=utf-8", std::string(asset_bytes::AppJs()), Keep::kAsset};
}

Answer FeedStyleSheet() {
  return {200, "text/css; charset=utf-8", std::string(asset_bytes::FeedCss()), Keep::kAsset};
}

Answer Icon() {
  return {200, "image/svg+xml", std::string(asset_bytes::FaviconSvg()), Keep::kAsset};
}

}  // namespace kelpie::web
