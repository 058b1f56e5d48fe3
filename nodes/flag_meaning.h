// What the flags of a node's line say, for the record a reader is shown:
// the heading of each kind of flag, and a few words for each flag known.
#pragma once

#include <string>

namespace kelpie::view {

// The heading of a kind of flag (nodeline::FlagKind): "Modem flags".
const char* FlagKindHeading(int kind);

// What a flag says, in a few words, by its name before any ':' in any
// case ("online hours (UTC)" for a Txy flag, "zone mail hour" for #nn and
// !nn); null for one not known here.
const char* FlagMeaning(const std::string& flag);

// What a user flag written just so says when it names a coordinator
// ("NC": "net coordinator"); null for any other.
const char* CoordinatorMeaning(const std::string& flag);

}  // namespace kelpie::view
