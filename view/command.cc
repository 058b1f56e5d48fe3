// kelpieview's command line.
#include "view/command.h"

#include "platform/options.h"

namespace kelpie::view {

const char kUsage[] =
    "usage: kelpieview [--index PATH] [--json] [--charset SET]\n"
    "                  [ZONE:NET/NODE | ZONE:NET | --sysop NAME | --check | --userlist [FILE]]\n"
    "\n"
    "Shows the nodelist index NLINDEX.SL2 of the BBS (found in the current\n"
    "directory, or through RIVUV and CONFIG.SL2), looks nodes up in it as the\n"
    "BBS does, and checks it against its nodelists. It changes no file, but\n"
    "for the user list --userlist writes.\n"
    "\n"
    "  (nothing)       a summary: the header, the nodelist table, the sections\n"
    "  ZONE:NET/NODE   the node at that address; ZONE:NET is the net's host\n"
    "  --sysop NAME    every node whose sysop name begins with NAME\n"
    "  --check         verify the whole index against its nodelists\n"
    "  --userlist [FILE]  write the sysop names and addresses of every node,\n"
    "                  sorted, to FILE (FIDOUSER.LST in the current directory)\n"
    "  --index PATH    read this index instead of the one found\n"
    "  --json          one JSON object on standard output\n"
    "  --charset SET   the nodelists' bytes above 0x7F in JSON: cp437 (the\n"
    "                  default), cp866 or latin1\n"
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "\n"
    "Exit codes: 0 done (a node found, the index sound), 1 no node found,\n"
    "2 the index is not sound (or a file, the index too, was not found),\n"
    "13 a damaged index header, 16 a nodelist changed after the index was\n"
    "compiled (run kelpie), 87 a bad command line; a failed file\n"
    "operation exits with its DOS error number (3, 5, 100, ...).\n";

bool ParseViewCommand(const std::vector<std::string>& args, ViewCommand* command,
                      std::string* message) {
  *command = ViewCommand();
  int actions = 0;
  auto act = [&](Action action) {
    command->action = action;
    ++actions;
  };
  OptionParser parser;
  parser.Flag("--json", &command->json);
  parser.Flag("--check", [&](std::string*) {
    act(Action::kCheck);
    return true;
  });
  parser.MaybeValue("--userlist", [&](const std::string* file, std::string* why) {
    if (file != nullptr) command->userlist = *file;
    if (command->userlist.empty()) {
      *why = "--userlist needs a file name";
      return false;
    }
    act(Action::kUserList);
    return true;
  });
  parser.Value("--index", [&](const std::string& path, std::string* why) {
    if (path.empty()) *why = "--index needs a path";
    command->index_path = path;
    return !path.empty();
  });
  parser.Value("--charset", [&](const std::string& name, std::string* why) {
    if (!ParseCharset(name, &command->charset)) {
      *why = "unknown charset " + name + " (cp437, cp866 or latin1)";
      return false;
    }
    return true;
  });
  parser.Value("--sysop", [&](const std::string& name, std::string* why) {
    if (name.find(',') != std::string::npos) {
      *why = "a sysop name holds no comma: " + name;
      return false;
    }
    act(Action::kSysop);
    command->sysop = name;
    return true;
  });
  parser.Operand([&](const std::string& word, std::string* why) {
    if (!ParseAddress(word, &command->address)) {
      *why = "not an address: " + word + " (ZONE:NET/NODE or ZONE:NET)";
      return false;
    }
    act(Action::kAddress);
    return true;
  });
  switch (parser.Parse(args, message)) {
    case OptionParser::Outcome::kBad:
      return false;
    case OptionParser::Outcome::kHelp:
      command->action = Action::kHelp;
      return true;
    case OptionParser::Outcome::kVersion:
      command->action = Action::kVersion;
      return true;
    case OptionParser::Outcome::kRun:
      break;
  }
  if (actions > 1) {
    *message = "give one of ZONE:NET/NODE, --sysop NAME, --check and --userlist";
    return false;
  }
  return true;
}

}  // namespace kelpie::view
