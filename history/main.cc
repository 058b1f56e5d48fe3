// kelpiehistory: the history of the nodelists in a SQLite database.
#include "history/program.h"
#include "platform/profiles.h"

int main(int argc, char** argv) {
  return kelpie::RunHostProgram(kelpie::HostProgramProfile("kelpiehistory"), argc, argv,
                                kelpie::history::RunKelpieHistory);
}
