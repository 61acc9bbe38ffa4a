// No registry outside Windows: no policy is set there.
#include "platform/registry.h"

namespace orvel::platform {

std::vector<std::string> registryValueNames(const std::string&) { return {}; }

}  // namespace orvel::platform
