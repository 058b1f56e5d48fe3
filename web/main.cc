// kelpieweb: serves the nodelist index's lookups as a web page and JSON.
#include <string>
#include <vector>

#include "web/program.h"

int main(int argc, char** argv) {
  return kelpie::web::RunKelpieWeb(std::vector<std::string>(argv + 1, argv + argc));
}
