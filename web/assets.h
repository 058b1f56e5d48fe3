// The site's own files, the same for every request, each as its file in
// web/assets/ holds it.
#pragma once

#include "web/answer.h"

namespace kelpie::web {

// /style.css: the pages' style, light and dark, and narrow screens'.
Answer StyleSheet();

// /app.js: makes each table's headings buttons that sort it by their
// column, and says on the heading which way it is sorted. Without the
// script the tables stand as the server wrote them.
Answer Script();

// /favicon.svg: a buoy on blue, the site's icon.
Answer Icon();

// /feed.css: how a browser shows a feed of the history's changes when it
// is opened as a page: its title, and each entry's title and date.
Answer FeedStyleSheet();

}  // namespace kelpie::web
