// kelpieview: looks nodes up in a compiled nodelist index and checks it.
#include "platform/platform.h"
#include "platform/profiles.h"
#include "view/program.h"

int main(int argc, char** argv) {
  return kelpie::RunHostProgram(kelpie::KelpieViewProfile(), argc, argv,
                                kelpie::view::RunKelpieView);
}
