// The frame of every page: its head and header with the search form
// around its main text, the links into the site, its failures, and the
// lists' date the header shows.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/index_view.h"
#include "web/answer.h"

namespace kelpie::web {

// A path of the site as a link: the base path, then path (no leading '/').
std::string Href(const Settings& s, const std::string& path);

std::string NodeLink(const Settings& s, uint16_t zone, uint16_t net, uint16_t node);

// A page, with main as its main text; date, the list's date as the header
// shows it (empty when the index could not be read); head, more of its
// head (the links to its feeds).
Answer HtmlAnswer(const Settings& s, int status, const std::string& title,
                  const std::string& search, const std::string& main, const std::string& date = "",
                  const std::string& head = "");

// more: what the page shows after the error.
Answer HtmlFailure(const Settings& s, const Failure& failure, const std::string& search,
                   const std::string& date = "", const std::string& more = "");

// A list's file as a public page names it: its name without the
// directories it lies in on this host (NODELIST.122 for
// C:\FIDO\NL\NODELIST.122).
std::string ListFileName(const std::string& file);

// The date of each list the index names, from its first line: "FidoNet
// nodelist of Friday, May 2, 2014, day 122"; lists of one date said once.
std::string ListDate(view::IndexView& index, view::Charset charset);

}  // namespace kelpie::web
