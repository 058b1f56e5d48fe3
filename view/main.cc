// kelpieview: looks nodes up in a compiled nodelist index and checks it.
#include <string>
#include <vector>

#include "view/program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kelpie::Flavor flavor;
  flavor.program_name = "kelpieview";
  flavor.dos_names = false;
  flavor.allocation_rounding = 1;
  flavor.default_pool = -1;
  kelpie::Platform* platform = nullptr;
  if (int error = kelpie::StartProgram(flavor, &platform); error != 0) return error;
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = kelpie::view::RunKelpieView(*platform, args);
  delete platform;
  return code;
}
