// Finding NLINDEX.SL2: in the current directory, or in the directory that
// the BBS package's CONFIG.SL2 names, found through RIVUV.
#pragma once

#include <string>

#include "index/index.h"
#include "run/context.h"

namespace kelpie {

// True when a search for name finds anything, whatever its attributes.
bool FileExists(RunContext& run, const std::string& name);
// The name of CONFIG.SL2 as RIVUV gives it ("CONFIG.SL2" when RIVUV is unset
// or empty), cut to path_max characters; *rivuv gets RIVUV's value, "" when
// it is not set.
std::string ConfigPath(RunContext& run, std::string* rivuv, int path_max);
// The index directory that CONFIG.SL2 names (with its trailing backslash,
// or "" for the current directory); a file error is an error stop.
std::string ReadIndexDir(RunContext& run, const IndexState& index, const std::string& config_path);
// Sets IndexDir and returns true when NLINDEX.SL2 is found; RIVUV's paths
// are cut to index.RivuvPathMax. With
// warn_places, a search that finds none tells on standard error each place
// it looked at: the current directory, RIVUV (or that it is unset),
// CONFIG.SL2 and the directory it names, each with its host path.
bool FindIndex(RunContext& run, IndexState& index, bool warn_places = false);

}  // namespace kelpie
