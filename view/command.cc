// kelpieview's command line.
#include <cstdio>

#include "view/command.h"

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
  auto value_of = [&](size_t* i, const std::string& option, std::string* value) {
    const std::string& arg = args[*i];
    if (arg.size() > option.size() && arg.compare(0, option.size() + 1, option + "=") == 0) {
      *value = arg.substr(option.size() + 1);
      return true;
    }
    if (arg != option) return false;
    if (*i + 1 >= args.size()) {
      *message = option + " needs a value";
      return false;
    }
    *value = args[++*i];
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      command->action = Action::kHelp;
      return true;
    } else if (arg == "--version") {
      command->action = Action::kVersion;
      return true;
    } else if (arg == "--json") {
      command->json = true;
    } else if (arg == "--check") {
      command->action = Action::kCheck;
      ++actions;
    } else if (arg == "--userlist" || arg.rfind("--userlist=", 0) == 0) {
      if (arg != "--userlist") {
        command->userlist = arg.substr(11);
      } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        command->userlist = args[++i];
      }
      if (command->userlist.empty()) {
        *message = "--userlist needs a file name";
        return false;
      }
      command->action = Action::kUserList;
      ++actions;
    } else if (arg.rfind("--index", 0) == 0 && (arg == "--index" || arg[7] == '=')) {
      if (!value_of(&i, "--index", &value)) return false;
      if (value.empty()) {
        *message = "--index needs a path";
        return false;
      }
      command->index_path = value;
    } else if (arg.rfind("--charset", 0) == 0 && (arg == "--charset" || arg[9] == '=')) {
      if (!value_of(&i, "--charset", &value)) return false;
      if (!ParseCharset(value, &command->charset)) {
        *message = "unknown charset " + value + " (cp437, cp866 or latin1)";
        return false;
      }
    } else if (arg.rfind("--sysop", 0) == 0 && (arg == "--sysop" || arg[7] == '=')) {
      if (!value_of(&i, "--sysop", &value)) return false;
      if (value.find(',') != std::string::npos) {
        *message = "a sysop name holds no comma: " + value;
        return false;
      }
      command->action = Action::kSysop;
      command->sysop = value;
      ++actions;
    } else if (!arg.empty() && arg[0] == '-') {
      *message = "unknown option " + arg;
      return false;
    } else {
      if (!ParseAddress(arg, &command->address)) {
        *message = "not an address: " + arg + " (ZONE:NET/NODE or ZONE:NET)";
        return false;
      }
      command->action = Action::kAddress;
      ++actions;
    }
  }
  if (actions > 1) {
    *message = "give one of ZONE:NET/NODE, --sysop NAME, --check and --userlist";
    return false;
  }
  return true;
}

}  // namespace kelpie::view
