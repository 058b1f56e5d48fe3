// Text written into a page or a feed: UTF-8 with the characters HTML and
// XML treat as markup written as character references.
#pragma once

#include <string>

#include "nodes/charset.h"

namespace kelpie::web {

// Text of a nodelist for a page: its bytes as UTF-8 in the charset, control
// bytes as U+FFFD, and & < > " ' as character references.
std::string Html(view::Charset charset, const std::string& text);

// UTF-8 text for HTML or XML: & < > " ' as character references.
std::string Escape(const std::string& utf8);

}  // namespace kelpie::web
