// kelpieview's command line.
#include <cstdio>

#include "view/command.h"

#include "view/query.h"

namespace kelpie::view {

// Turns the argument list into one ViewCommand. ParseViewCommand resets the command, then walks
// the arguments once from left to right: plain switches are handled in its loop, options with a
// value go through the kValueOptions table to a Take function, and an argument without a leading
// dash is an address. A Take function checks and stores its value, and may move the loop's index
// past an optional argument. More than one action is refused after the walk; none leaves the
// summary.
const char kUsage[] =
    "usage: kelpieview [--index PATH] [--json] [--charset SET] [--zone ZONE]\n"
    "                  [ADDRESS | --sysop NAME | --find TEXT | --region ZONE:REGION |\n"
    "                   --export binkd|csv|json [ZONE | ZONE:NET] [--domain NAME] |\n"
    "                   --check | --userlist [FILE]]\n"
    "\n"
    "Shows the nodelist index NLINDEX.SL2 of the BBS (found in the current\n"
    "directory, or through RIVUV and CONFIG.SL2), looks nodes up in it as the\n"
    "BBS does, and checks it against its nodelists. It changes no file, but\n"
    "for the user list --userlist writes.\n"
    "\n"
    "  (nothing)       a summary: the header, the nodelist table, the sections\n"
    "  ZONE:NET/NODE   the node at that address, and its record: role, region,\n"
    "                  hub, internet services, flags; a node the index leaves out\n"
    "                  (Pvt, Hold, Down) is read from its net's listing.\n"
    "                  ZONE:NET/NODE.POINT shows the boss node (points are not\n"
    "                  listed); an @DOMAIN suffix is taken; NET/NODE is in the\n"
    "                  zone of --zone, or the index's only zone\n"
    "  ZONE:NET        the whole net: its host first, then by node number\n"
    "  ZONE            the zone's regions and nets\n"
    "  --sysop NAME    every node whose sysop name begins with NAME\n"
    "  --find TEXT     every node whose system, location, sysop or phone holds\n"
    "                  TEXT (any case, _ as a blank), read from the nodelists\n"
    "  --region ZONE:REGION  the nets of a region\n"
    "  --export KIND [ZONE | ZONE:NET]  every node (of the zone or net) for a\n"
    "                  mailer: binkd (a node line for each node with binkp, the\n"
    "                  domain from --domain, fidonet by default), csv or json (a\n"
    "                  node's object a line)\n"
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

namespace {

// The options that take a value, a row each: its name, whether it is the
// command's action, and what it makes of the value (and of an optional
// argument after it, which it may take by moving *i).
struct ValueOption {
  const char* name;
  bool action;
  // i stands on the last argument used so far; a function that takes one more moves it there, and
  // the loop goes on behind it.
  bool (*take)(const std::string& value, const std::vector<std::string>& args, size_t* i,
               ViewCommand* command, std::string* message);
};

bool TakeSysop(const std::string& value, const std::vector<std::string>&, size_t*, ViewCommand* c,
               std::string* message) {
  // SortNameOfQuery puts the name into a comma-separated line as one field, so a comma in it would
  // end the name early.
  if (value.find(',') != std::string::npos) {
    *message = "a sysop name holds no comma: " + value;
    return false;
  }
  c->action = Action::kSysop;
  c->sysop = value;
  return true;
}

bool TakeFind(const std::string& value, const std::vector<std::string>&, size_t*, ViewCommand* c,
              std::string* message) {
  if (value.empty() || value.size() > 100) {
    *message = "--find needs a text of 1 to 100 characters";
    return false;
  }
  c->action = Action::kFind;
  c->find = value;
  return true;
}

bool TakeRegion(const std::string& value, const std::vector<std::string>&, size_t*, ViewCommand* c,
                std::string* message) {
  // The parsed query is thrown away: parsing serves to refuse a malformed region, and the text
  // itself is what the command carries.
  Query query;
  c->action = Action::kRegion;
  c->target = value;
  return ParseRegionQuery(value, &query, message);
}

bool TakeExport(const std::string& value, const std::vector<std::string>& args, size_t* i,
                ViewCommand* c, std::string* message) {
  if (value != "binkd" && value != "csv" && value != "json") {
    *message = "unknown export " + value + " (binkd, csv or json)";
    return false;
  }
  c->action = Action::kExport;
  c->export_kind = value;
  Query scope;
  std::string ignored;
  // The scope is optional, so the next argument is tried, and taken if it is a bare zone or net.
  // In "--export csv 1:2" the 1:2 becomes the scope; a node address stays for the main loop, which
  // counts it as a second action. The trial's message goes to ignored, since a failed trial is no
  // error.
  if (*i + 1 < args.size() && ParseAddressQuery(args[*i + 1], &scope, &ignored) &&
      (scope.kind == QueryKind::kZone || scope.kind == QueryKind::kNet) && scope.domain.empty()) {
    c->export_scope = args[++*i];
  }
  return true;
}

bool TakeZone(const std::string& value, const std::vector<std::string>&, size_t*, ViewCommand* c,
              std::string* message) {
  c->zone_given = ParseAddressNumber(value, &c->zone);
  if (!c->zone_given) *message = "not a zone number: " + value;
  return c->zone_given;
}

bool TakeDomain(const std::string& value, const std::vector<std::string>&, size_t*, ViewCommand* c,
                std::string* message) {
  Query query;
  // The domain is checked as the suffix of a made-up address, 1@DOMAIN, so --domain takes the same
  // names as an address does. The parser's own message would speak of that address and is
  // replaced.
  if (!ParseAddressQuery("1@" + value, &query, message)) {
    *message = "not a domain name: " + value;
    return false;
  }
  c->domain = value;
  return true;
}

constexpr ValueOption kValueOptions[] = {
    {"--sysop", true, TakeSysop},   {"--find", true, TakeFind},     {"--region", true, TakeRegion}, {"--export", true, TakeExport},
    {"--zone", false, TakeZone},    {"--domain", false, TakeDomain}};

const ValueOption* OptionOf(const std::string& arg) {
  for (const ValueOption& option : kValueOptions) {
    const std::string name = option.name;
    // The name must be followed by "=" or by nothing: --find=x matches, --finder does not.
    if (arg == name || arg.rfind(name + "=", 0) == 0) return &option;
  }
  return nullptr;
}

}  // namespace

// Stops at the first error, and at --help or --version, which return before later arguments are
// looked at and before the actions are counted. After false the command can be half filled and
// must not be used.
bool ParseViewCommand(const std::vector<std::string>& args, ViewCommand* command,
                      std::string* message) {
  *command = ViewCommand();
  int actions = 0;
  // Takes a value from both forms, --zone=2 and --zone 2. In the second it moves i onto the value,
  // whatever that begins with, so a following option would be taken as the value. "--sysop=" gives
  // an empty value and succeeds; whether that will do is left to the option.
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
      // The file name is optional, so value_of does not fit here. A next argument that is empty or
      // begins with a dash is left alone: "--userlist --json" keeps FIDOUSER.LST, while
      // "--userlist 1:2" names the file 1:2.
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
    } else if (const ValueOption* option = OptionOf(arg)) {
      if (!value_of(&i, option->name, &value) || !option->take(value, args, &i, command, message)) {
        // A fallback for a refusal that left no text; it relies on the caller passing message in
        // empty.
        if (message->empty()) *message = std::string(option->name) + " needs a value";
        return false;
      }
      actions += option->action ? 1 : 0;
    } else if (!arg.empty() && arg[0] == '-') {
      *message = "unknown option " + arg;
      return false;
    } else {
      Query query;
      if (!ParseAddressQuery(arg, &query, message)) return false;
      // A --zone may still follow, so it is not applied here; the text is kept beside the parsed
      // address.
      command->address = query.address;
      command->target = arg;
      command->action = Action::kAddress;
      ++actions;
    }
  }
  // Repeating an action counts too: "--check --check" is refused.
  if (actions > 1) {
    *message = "give one of an address, --sysop, --find, --region, --export, --check and --userlist";
    return false;
  }
  return true;
}

}  // namespace kelpie::view
