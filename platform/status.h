// What an operation of a library comes to: code 0, or the failure's code
// (a DOS error number, or an exit code of the library's own) with a message
// saying what is wrong, ready to be told as it stands.
#pragma once

#include <string>

namespace kelpie {

struct Status {
  int code = 0;
  std::string message;

  bool ok() const { return code == 0; }
};

}  // namespace kelpie
