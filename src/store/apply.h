// One client's write: the writer's result, a backup first, the files, the after
// copies and the applied-state record.
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "clients/clients.h"
#include "platform/result.h"

namespace orvel {

// Returns the backup identifier of the write.
Result<std::string> applyClient(const Client& client, const Params& params);

// Creates the parent folder of `path` and its missing parents.
Status writeDirFor(const std::string& path);

}  // namespace orvel
