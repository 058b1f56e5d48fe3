// kelpiediff: brings a FidoNet nodelist up to date from its NODEDIFFs.
#include "nodediff/run.h"
#include "platform/profiles.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  return kelpie::RunHostProgram(kelpie::KelpieDiffProfile(), argc, argv,
                                kelpie::nodediff::RunKelpieDiff);
}
