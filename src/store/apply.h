// One client's write: the writer's result, a backup first, the files, the after
// copies and the applied-state record.
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "clients/clients.h"
#include "platform/result.h"

namespace orvel {

// Returns the backup identifier of the write, which puts exactly planClient's texts.
Result<std::string> applyClient(const Client& client, const Params& params);

// The complete new texts a write of this client would put on disk, checked as a write
// checks them. Reads only: the preview shows these, the write writes them.
Result<FileMap> planClient(const Client& client, const Params& params);

// Creates the parent folder of `path` and its missing parents.
Status writeDirFor(const std::string& path);

}  // namespace orvel
