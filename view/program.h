// kelpieview, the whole program: finds the index, does what the command line
// asks and prints it as text or JSON. What it prints is described in
// docs/kelpieview.1.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpie::view {

// The whole program; args without the program name.
int RunKelpieView(Platform& platform, const std::vector<std::string>& args);

}  // namespace kelpie::view
