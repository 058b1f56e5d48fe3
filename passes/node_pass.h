// The node-number pass: the node section in zone, net and node order. The
// nets are sorted, loaded whole into the WorkBuffer as many at a time as fit,
// each sorted by node number there, and emitted.
#pragma once

#include <cstdint>

#include "index/index.h"
#include "nodelist/compiler.h"
#include "run/context.h"
#include "store/work_file.h"

namespace kelpie {

// Sorts NetTable positions l..r (1-based) by zone, then net.
void SortNets(CompileState& compile, int32_t l, int32_t r);
// Loads whole nets of the compile in sorted order into the WorkBuffer, sorts
// each by node number, emits them into the new index.
void NodePass(RunContext& run, CompileState& compile, WorkStore& work, IndexState& index);
// Sorts WorkBuffer positions l..r (0-based) by node number.
void SortNodes(WorkStore& work, int32_t l, int32_t r);
// The same order as SortNodes, made on 4-byte keys (node number, place) in
// a scratch on the stack, and the records then moved once each: by any
// sort where the numbers are distinct, else by SortNodes' own exchanges on
// the keys. For a net of at most kKeyedNodeSort nodes; a larger one takes
// SortNodes.
constexpr int32_t kKeyedNodeSort = 256;
void SortNetNodes(WorkStore& work, int32_t l, int32_t r);
// True when positions l..r hold strictly ascending node numbers, which
// SortNodes leaves exactly as they are.
bool NodesAscend(const WorkStore& work, int32_t l, int32_t r);
void EmitNodeEntries(RunContext& run, IndexState& index, const WorkStore& work, int32_t count);

}  // namespace kelpie
