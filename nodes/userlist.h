// The user list a mail editor reads (FIDOUSER.LST): one line per node of the
// node section, the sysop's name as "Last, First" and the node's address,
// in byte order so that the file can be searched by halves.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/charset.h"
#include "nodes/index_view.h"

namespace kelpie::view {

// A line holds 60 characters, then CR LF: the name in columns 1 to 40 (at
// most 39 characters, so at least one blank stays before column 41), the
// address right-justified in columns 41 to 60.
constexpr int kUserLineWidth = 60;
constexpr int kUserNameWidth = 40;
constexpr int kUserNameMax = kUserNameWidth - 1;

// A sysop name as the list shows it: the last word, a comma and a blank,
// then the words before it, one blank between them; one word as it stands;
// "" for a name with no word. Words are runs of bytes other than blanks and
// control bytes: those below 0x20, DEL, and in Latin-1 the C1 controls 0x80
// to 0x9F (which CP437 and CP866 use for letters, kept there); a control
// byte parts two words as a blank does, so none reaches the file, and every
// line keeps its width. Cut to kUserNameMax characters.
std::string UserListName(const std::string& sysop, Charset charset = Charset::kCp437);

// The temporary file the list is written to before it gets its name: beside
// the target, the target's name with the extension $$$. "" when the target
// itself has that extension.
std::string UserListTemporary(const std::string& target);

// Reads every entry of the node section and the sysop field of its line,
// sorts the lines and writes them to temporary, commits and closes it, and
// renames it to target. Returns the number of lines written. A failed write
// deletes the temporary before the error stop.
// The same lines, CR LF after each, as one text (kelpieweb's download).
// charset is the lists' (see UserListName).
std::string UserListText(IndexView& index, Charset charset);
int64_t WriteUserList(IndexView& index, const std::string& temporary, const std::string& target,
                      Charset charset);

}  // namespace kelpie::view
