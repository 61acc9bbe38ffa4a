// The two readers behind parseModelList.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace orvel::detail {

// Both raw: entries without an id skipped, nothing trimmed, the list possibly empty.
// The quick one gives nullopt for anything but a well-formed catalogue; the tree one
// then gives the result or the error.
std::optional<std::vector<catalogItem>> quickModelList(std::string_view body);
Result<std::vector<catalogItem>> treeModelList(std::string_view body);

}  // namespace orvel::detail
