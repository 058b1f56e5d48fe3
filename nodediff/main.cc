// kelpiediff: brings a FidoNet nodelist up to date from its NODEDIFFs.
#include "nodediff/recorder.h"
#include "nodediff/run.h"
#include "platform/platform.h"
#include "platform/profiles.h"

namespace {

int RunWithHistory(kelpie::Platform& os, const std::vector<std::string>& args) {
  return kelpie::nodediff::RunKelpieDiff(os, args, kelpie::nodediff::RecordList);
}

}  // namespace

int main(int argc, char** argv) {
  return kelpie::RunHostProgram(kelpie::KelpieDiffProfile(), argc, argv, RunWithHistory);
}
