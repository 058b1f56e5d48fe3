// CONFIG.SL2, the BBS package's configuration file. Only one record of it is
// read: the directory of NLINDEX.SL2 at byte 155, a length byte and up to 45
// characters. The rest of the file is the package's own.
#pragma once

namespace kelpie {

constexpr const char* kConfigName = "CONFIG.SL2";

namespace config_layout {
constexpr int kIndexDirRecord = 155;
constexpr int kIndexDirMax = 45;
constexpr int kIndexDirRecordSize = 1 + kIndexDirMax;
}  // namespace config_layout

}  // namespace kelpie
