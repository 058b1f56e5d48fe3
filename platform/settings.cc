// The switches the programs read from the environment.
#include "platform/settings.h"

#include <string>

#include "platform/text.h"

namespace kelpie {

namespace {

// The most of a value a warning shows.
constexpr size_t kShownValueMax = 40;

}  // namespace

bool StrictExitCodesAsked(Platform& os) {
  std::string value;
  if (!os.GetEnv("KELPIE_STRICT", &value)) return false;
  if (value == "1") return true;
  if (value.empty() || value == "0") return false;
  std::string shown = text::Escaped(value.substr(0, kShownValueMax), text::HighBytes::kEscaped);
  if (value.size() > kShownValueMax) shown += "...";
  os.WriteErrorLine(std::string(os.profile().program_name) + ": warning: KELPIE_STRICT=" + shown +
                    " is not understood: only 1 turns the strict exit codes on; this run is not "
                    "strict");
  return false;
}

}  // namespace kelpie
