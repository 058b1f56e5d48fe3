// Compiling one nodelist file into node records, nets and letters.
#include "nodelist/compiler.h"

#include <string>

#include "format/bytes.h"
#include "format/index_layout.h"
#include "platform/names.h"
#include "run/console.h"
#include "run/end.h"
#include "store/letter_chain.h"

namespace kelpie {

namespace {

void ZoneSteps(RunContext& run, CompileState& compile, IndexState& index) {
  compile.skipping_zone = false;
  compile.current_zone = compile.walk.keys.number;
  // Five backspaces step back over the last five blanks of "... Zone      ".
  Say(run, "\b\b\b\b\b");
  SayNumber(run, compile.current_zone, 5);

  uint8_t* entry = TableEntry(index, compile.NodelistNumber);
  uint16_t highest = EntryHighestZone(entry);
  // kelpie compares 16-bit unsigned values; kelpieos2 the widened
  // HighestZone with its signed 32-bit zone.
  if (static_cast<Build::Number>(highest) < compile.current_zone) {
    SetEntryHighestZone(entry, static_cast<uint16_t>(compile.current_zone));
  }

  const CommandLine& command = run.command;
  for (int i = 0; i < command.ExcludedCount; ++i) {
    if (static_cast<Build::ExcludedZone>(compile.current_zone) == command.ExcludedZones[i]) {
      compile.skipping_zone = true;
    }
  }
  if (!compile.skipping_zone) StartNet(run, compile);
}

void IndexLine(RunContext& run, CompileState& compile, WorkStore& work, LetterChain& chain) {
  const LineWalk& walk = compile.walk;
  const LineKeys& keys = walk.keys;
  // A node without a sysop name has the letter 0, so it stands at the very
  // start of the name section, where its empty name sorts.
  uint8_t letter = keys.name[0] > 0 ? keys.name[1] : 0;
  AppendLetter(run, chain, compile.NodeTotal, letter);
  compile.NetNodeCount += 1;
  // The split leaves the name as a record's zero-filled name room.
  static_assert(sizeof keys.name == 1 + work_record::kSysopNameMax, "the split keeps a name room");
  AppendWorkRoom(run, work, compile.NodelistNumber, walk.zone, walk.net, walk.node,
                 keys.rest_length, compile.rest_offset, keys.name);
}

// An indexed line whose number field is not a plain number: the index
// keeps what the compile made of it, and the sysop is told which line it
// was. Only the first few are kept as warnings; the message is built here,
// never for a sound line.
void NoteNumberFault(CompileState& compile, const uint8_t* line) {
  ++compile.number_faults;
  if (compile.number_faults > kShownNumberFaults) return;
  compile.number_fault_warnings.push_back(names::PrintableName(compile.NodelistName) + " line " +
                                          std::to_string(compile.line_number) + ": " +
                                          NumberFaultText(line, compile.walk.keys));
}

void WriteNumberFaults(RunContext& run, CompileState& compile) {
  for (const std::string& warning : compile.number_fault_warnings) WriteWarning(run, warning);
  if (compile.number_faults > kShownNumberFaults) {
    const int32_t more = compile.number_faults - kShownNumberFaults;
    WriteWarning(run, names::PrintableName(compile.NodelistName) + ": ... and " +
                          std::to_string(more) +
                          (more == 1 ? " more such line" : " more such lines"));
  }
  compile.number_fault_warnings.clear();
  compile.number_faults = 0;
}

// Steps the walk over a line; false for one the compile passes over: no
// node, or a line of a zone left out, which moves nothing (a nodelist after
// it begins in the net that zone's ZONE line named).
inline bool TakeLine(CompileState& compile, const uint8_t* line, uint32_t length, int32_t start) {
  LineWalk& walk = compile.walk;
  if (!compile.skipping_zone) return walk.Step(line, length, start);
  const uint16_t zone = walk.zone, net = walk.net, node = walk.node;
  if (!walk.Step(line, length, start)) return false;
  if (walk.kind == LineKind::kZone) return true;
  walk.zone = zone;
  walk.net = net;
  walk.node = node;
  return false;
}

[[noreturn]] void NodelistTooLarge(RunContext& run, CompileState& compile) {
  AbortRunReporting(run, kExitNodelistTooLarge,
                    "nodelist " + compile.NodelistName + " is larger than " +
                        std::to_string(kMaxNodelistOffset) +
                        " bytes, past what the index's offsets can reach (the old index is kept)");
}

}  // namespace

uint8_t* NetEntryAt(CompileState& compile, int32_t number) {
  return compile.NetTable + (number - 1) * net_entry::kNetEntrySize;
}

void StartNet(RunContext& run, CompileState& compile) {
  if (compile.NetCount >= Build::kNetRoom) AbortRun(run, kExitTooManyNets, {"Too many nets"});
  CloseNet(run, compile);
  compile.NetNodeCount = 0;
  compile.NetCount += 1;
  uint8_t* entry = NetEntryAt(compile, compile.NetCount);
  PutU16(entry + net_entry::kZone, compile.walk.zone);
  PutU16(entry + net_entry::kNet, compile.walk.net);
  PutU16(entry + net_entry::kCount, 0);
  PutI32(entry + net_entry::kFirst, compile.NodeTotal);
}

void CloseNet(RunContext& run, CompileState& compile) {
  if (compile.NetCount == 0) return;
  PutU16(NetEntryAt(compile, compile.NetCount) + net_entry::kCount,
         static_cast<uint16_t>(compile.NetNodeCount));
  if (compile.NetNodeCount > Build::kWorkCapacity) {
    AbortRun(run, kExitNetTooLarge, {"Too many nodes in net"});
  }
}

bool CompileNodelist(RunContext& run, CompileState& compile, IndexState& index, WorkStore& work,
                     LetterChain& chain) {
  LineWalk& walk = compile.walk;
  compile.next_line_offset = 0;
  compile.skipping_zone = false;
  compile.line_number = 0;
  compile.number_faults = 0;
  compile.number_fault_warnings.clear();

  int error = run.os.OpenReadOnly(compile.NodelistName, &compile.nodelist_file);
  if (error != 0) {
    compile.nodelist_file = kNoFile;
    run.shortfalls.nodelist_unavailable = true;
    WriteWarning(run, "nodelist " + names::PrintableName(compile.NodelistName) + " -> " +
                          HostPlace(run, compile.NodelistName) + " cannot be opened: error " +
                          std::to_string(error) + " (" + DescribeError(error) + ")");
    Say(run, "Nodelist ");
    Say(run, EntryPath(TableEntry(index, compile.NodelistNumber)));
    Say(run, " not found");
    SayChar(run, kBel);
    Say(run, kLineBreak);
    return false;
  }
  HoldFile(run, &compile.nodelist_file, compile.NodelistName, FileRole::kInput);
  compile.reader.filled = 0;
  compile.reader.position = 0;
  compile.reader.at_end = false;

  Say(run, "Reading ");
  Say(run, compile.NodelistName);
  Say(run, "... Zone      ");

  do {
    const int32_t line_start = compile.next_line_offset;
    const uint8_t* line = nullptr;
    uint32_t line_length = 0;
    const uint32_t line_bytes =
        NextLine(run, compile.reader, compile.nodelist_file, compile.NodelistName,
                 compile.CurrentLine, &line, &line_length);
    // The index holds offsets as signed 32-bit numbers: a nodelist that
    // reaches past them ends the run before the index is touched.
    if (line_bytes > static_cast<uint32_t>(kMaxNodelistOffset - line_start)) {
      NodelistTooLarge(run, compile);
    }
    compile.next_line_offset += static_cast<int32_t>(line_bytes);
    ++compile.line_number;
    if (!TakeLine(compile, line, line_length, line_start)) continue;
    const Keyword keyword = walk.keys.keyword;
    // The rest of the line starts where its characters after the number's
    // comma start, counted in the bytes really read.
    compile.rest_offset = static_cast<int32_t>(walk.rest_offset);
    if (keyword == Keyword::kHost) StartNet(run, compile);
    if (keyword == Keyword::kZone) ZoneSteps(run, compile, index);
    if (walk.Indexed() && !compile.skipping_zone) {
      if (walk.keys.number_fault != NumberFault::kNone) NoteNumberFault(compile, line);
      IndexLine(run, compile, work, chain);
    }
  } while (!AtEndOfText(run, compile.reader, compile.nodelist_file, compile.NodelistName));

  CloseNet(run, compile);
  CloseHeldFile(run, &compile.nodelist_file);
  if (work.WorkCount > 0) FlushWork(run, work);
  Say(run, kLineBreak);
  compile.nodelists_read.push_back(compile.NodelistName);
  WriteNumberFaults(run, compile);
  return true;
}

}  // namespace kelpie
