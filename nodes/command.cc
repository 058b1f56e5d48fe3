// kelpieview's command line.
#include "nodes/command.h"

#include <iterator>

#include "nodes/export.h"
#include "nodes/query.h"
#include "platform/options.h"

namespace kelpie::view {

namespace {

// The usage text's description of --export, its formats read from their
// table, laid out as the rest of the text is: words after the option up to
// column 75, then on lines of their own under the descriptions.
std::string ExportUsage() {
  std::string formats;
  const size_t count = std::size(kExportFormats);
  for (size_t i = 0; i < count; ++i) {
    // With three rows the names come out as "A, B or C": a comma before the middle one, " or "
    // before the last, so a row added to the table needs no change here.
    if (i > 0) formats += i + 1 == count ? " or " : ", ";
    formats += kExportFormats[i].usage;
  }
  const std::string words = "every node (of the zone or net) for a mailer: " + formats;
  // The trailing blank and the blank put before each word leave two between the option and its
  // description.
  std::string out = "  --export KIND [ZONE | ZONE:NET] ";
  size_t line_start = 0;
  size_t from = 0;
  while (from < words.size()) {
    size_t end = words.find(' ', from);
    // The last word has no blank after it; its end is then the size of the text, and from = end +
    // 1 ends the loop.
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(from, end - from);
    // out.size() - line_start is the length of the current line, and the 1 is the blank before the
    // word. A word that would end in column 75 stays; one that would end in column 76 starts a new
    // line.
    if (out.size() - line_start + 1 + word.size() > 75) {
      out += "\n";
      line_start = out.size();
      // 17 blanks and the blank before the word put the text after 18 columns, where the other
      // descriptions begin.
      out += std::string(17, ' ');
    }
    out += " " + word;
    from = end + 1;
  }
  return out + "\n";
}

}  // namespace

// Both the list of KINDs in the synopsis and the --export paragraph are built from kExportFormats,
// so they follow the table. The rest is fixed text and must be changed by hand along with the
// options registered below.
std::string UsageText() {
  // The first piece is made a std::string so that each + joins to a string; neighbouring literals
  // without a + are joined by the compiler before that.
  return std::string(
             "usage: kelpieview [--index PATH] [--json] [--charset SET] [--zone ZONE]\n"
             "                  [--domain [LIST=]DOMAIN]...\n"
             "                  [ADDRESS | --sysop NAME | --find TEXT | --region ZONE:REGION |\n"
             "                   --export ") +
         ExportNames("|") + " [ZONE | ZONE:NET] |\n" +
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
         "  --region ZONE:REGION  the nets of a region\n" +
         ExportUsage() +
         "  --check         verify the whole index against its nodelists\n"
         "  --userlist [FILE]  write the sysop names and addresses of every node,\n"
         "                  sorted, to FILE (FIDOUSER.LST in the current directory)\n"
         "  --index PATH    read this index instead of the one found\n"
         "  --json          one JSON object on standard output\n"
         "  --charset SET   the nodelists' bytes above 0x7F in JSON: cp437 (the\n"
         "                  default), cp866 or latin1\n"
         "  --domain [LIST=]DOMAIN  the domain of the list LIST (its file or its\n"
         "                  number in the nodelist table), of every list without\n"
         "                  LIST=; a list's domain is otherwise the network its\n"
         "                  first line names, or its file's name (NODELIST: fidonet)\n"
         "  --help, -h      this text\n"
         "  --version       the version\n"
         "\n"
         "Exit codes: 0 done (a node found, the index sound), 1 no node found,\n"
         "2 the index is not sound (or a file, the index too, was not found),\n"
         "13 a damaged index header, 16 a nodelist changed after the index was\n"
         "compiled (run kelpie), 87 a bad command line; a failed file\n"
         "operation exits with its DOS error number (3, 5, 100, ...).\n";
}

namespace {

// What the options that take a value make of it, each its own function.
bool TakeFind(const std::string& value, ViewCommand* c, std::string* message) {
  // The length is counted in bytes. The test comes before any assignment, so a refused text leaves
  // the command as it was.
  if (value.empty() || value.size() > 100) {
    *message = "--find needs a text of 1 to 100 characters";
    return false;
  }
  c->action = Action::kFind;
  c->find = value;
  return true;
}

// The parsed query serves only to check the value and to fill the message; the command keeps the
// text itself in target. Action and target are set before the check, so they stay set when it
// fails, and the caller must go by the result.
bool TakeRegion(const std::string& value, ViewCommand* c, std::string* message) {
  Query query;
  c->action = Action::kRegion;
  c->target = value;
  return ParseRegionQuery(value, &query, message);
}

bool TakeExport(const std::string& value, ViewCommand* c, std::string* message) {
  // The pointer goes into the static table kExportFormats, so nothing has to free it. It is null
  // after an unknown name.
  c->export_format = FindExportFormat(value);
  if (c->export_format == nullptr) {
    *message = "unknown export " + value + " (" + ExportNames(", ", " or ") + ")";
    return false;
  }
  // The operand handler of ParseViewCommand looks for this action before it takes a word as the
  // scope, so a scope counts as one only after --export KIND.
  c->action = Action::kExport;
  return true;
}

// The word after --export KIND may name the zone or net to export.
bool IsExportScope(const std::string& word) {
  // Only the answer matters here: the query and its message are dropped. A zone or net with a
  // domain suffix is no scope and goes on to be read as an address, as does anything else that is
  // not a bare zone or net.
  Query scope;
  std::string ignored;
  return ParseAddressQuery(word, &scope, &ignored) &&
         (scope.kind == QueryKind::kZone || scope.kind == QueryKind::kNet) && scope.domain.empty();
}

bool TakeZone(const std::string& value, ViewCommand* c, std::string* message) {
  // zone_given doubles as the result, so it is true only when zone holds a number that parsed.
  c->zone_given = ParseAddressNumber(value, &c->zone);
  if (!c->zone_given) *message = "not a zone number: " + value;
  return c->zone_given;
}

bool TakeDomain(const std::string& value, ViewCommand* c, std::string* message) {
  // Parsed into a local, so a malformed setting never reaches the list. The order of the command
  // line is kept because ListDomain lets the last matching setting win.
  DomainSetting setting;
  if (!ParseDomainSetting(value, &setting, message)) return false;
  c->domains.push_back(setting);
  return true;
}

// The options that set how a command runs rather than what it does.
void AddSettingOptions(OptionParser& parser, ViewCommand* command) {
  // The parser keeps pointers to the command, here and in the lambdas below, so the command must
  // outlive the call of Parse.
  parser.Flag("--json", &command->json);
  parser.Value("--index", [command](const std::string& path, std::string* why) {
    if (path.empty()) *why = "--index needs a path";
    command->index_path = path;
    return !path.empty();
  });
  parser.Value("--charset", [command](const std::string& name, std::string* why) {
    if (!ParseCharset(name, &command->charset)) {
      *why = "unknown charset " + name + " (cp437, cp866 or latin1)";
      return false;
    }
    return true;
  });
}

// The options that say what a command does, each counted in *actions.
void AddActionOptions(OptionParser& parser, ViewCommand* command, int* actions) {
  // Both pointers are captured by value: the handlers run in Parse, after this function has
  // returned, when references to its parameters would dangle. The counter they point to lives in
  // ParseViewCommand.
  auto act = [command, actions](Action action) {
    command->action = action;
    ++*actions;
  };
  parser.Flag("--check", [act](std::string*) {
    act(Action::kCheck);
    return true;
  });
  parser.MaybeValue("--userlist", [command, act](const std::string* file, std::string* why) {
    // Null means that no file was given, and the default name of ViewCommand stays. The test for
    // an empty name below therefore catches only an empty value that was written out.
    if (file != nullptr) command->userlist = *file;
    if (command->userlist.empty()) {
      *why = "--userlist needs a file name";
      return false;
    }
    act(Action::kUserList);
    return true;
  });
  parser.Value("--sysop", [command, act](const std::string& name, std::string* why) {
    // Commas separate the fields of a nodelist line, so a name with a comma could match no node.
    if (name.find(',') != std::string::npos) {
      *why = "a sysop name holds no comma: " + name;
      return false;
    }
    act(Action::kSysop);
    command->sysop = name;
    return true;
  });
  // The options of a lookup's kind, a row each: the command's action or a
  // setting of it.
  const struct {
    const char* name;
    // True counts the option toward the one action a command may have. --zone and --domain are
    // false, so they can stand beside any action.
    bool action;
    // Stores the value and, for an action, sets command->action itself; the counting is left to
    // the loop below.
    bool (*take)(const std::string& value, ViewCommand* command, std::string* message);
  } kValueOptions[] = {{"--find", true, TakeFind},
                       {"--region", true, TakeRegion},
                       {"--export", true, TakeExport},
                       {"--zone", false, TakeZone},
                       {"--domain", false, TakeDomain}};
  for (const auto& option : kValueOptions) {
    // The row is captured by copy because kValueOptions is a local array, gone by the time the
    // parser calls the lambda.
    parser.Value(option.name,
                 [command, actions, option](const std::string& value, std::string* why) {
                   // Only an accepted value is counted. "--zone 2 --find X" counts 1 and passes,
                   // while "--find X --find Y" counts 2 and is refused at the end, though the
                   // second text has replaced the first.
                   if (!option.take(value, command, why)) return false;
                   *actions += option.action ? 1 : 0;
                   return true;
                 });
  }
}

}  // namespace

// Starts from a fresh ViewCommand, registers the options, lets the parser call their handlers in
// turn, and then checks how many actions were asked for. When it returns false the command may be
// partly filled and must not be used.
bool ParseViewCommand(const std::vector<std::string>& args, ViewCommand* command,
                      std::string* message) {
  *command = ViewCommand();
  int actions = 0;
  // Capturing by reference is enough here, as Parse runs while this function's locals are alive.
  auto act = [&](Action action) {
    command->action = action;
    ++actions;
  };
  OptionParser parser;
  AddSettingOptions(parser, command);
  AddActionOptions(parser, command, &actions);
  parser.Operand([&](const std::string& word, std::string* why) {
    // Only the first fitting word becomes the scope. In "--export csv 2 3" the 2 is taken as the
    // scope, and the 3, if it parses as an address, counts as a second action and the line is
    // refused.
    if (command->action == Action::kExport && command->export_scope.empty() &&
        IsExportScope(word)) {
      command->export_scope = word;
      return true;
    }
    Query query;
    if (!ParseAddressQuery(word, &query, why)) return false;
    // The zone of --zone is not applied here, since that option may still follow the address on
    // the line.
    command->address = query.address;
    command->target = word;
    act(Action::kAddress);
    return true;
  });
  // Help and version return before the count of actions is looked at, so --help is answered even
  // beside two actions that exclude each other.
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
  // A count of 0 is valid: the action is then still kSummary.
  if (actions > 1) {
    *message =
        "give one of an address, --sysop, --find, --region, --export, --check and --userlist";
    return false;
  }
  return true;
}

}  // namespace kelpie::view
