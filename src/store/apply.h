// One client's write: the writer's result, a backup first, the files, the after
// copies and the applied-state record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "clients/clients.h"
#include "platform/result.h"

namespace orvel {

// Returns the backup identifier of the write, which puts exactly planClient's texts.
Result<std::string> applyClient(const Client& client, const Params& params);

// Writes texts that planClient (or an update built on it) produced and checked: the
// backup, the files, the after copies and the applied-state record.
Result<std::string> applyPlanned(const Client& client, const Params& params, const FileMap& files);

// Several rows of one request, in order, each written as applyClient writes it (or, given
// its checked texts, as applyPlanned does). Each row's files land whole or not at all: its
// applied-state record goes to state.json with the record of the change before the first
// file is replaced, and a file that cannot be replaced sends the others back.
struct ApplyRow {
  Client client;
  Params params;
  std::optional<FileMap> files;  // texts already planned and checked
  // When the files already hold these texts and the client has a record, nothing is
  // written and the reply names the record's backup (an update that changes nothing).
  bool unchangedOK = false;
};
std::vector<Result<std::string>> applyClients(const std::vector<ApplyRow>& rows);

// The complete new texts a write of this client would put on disk, with every check a
// write makes before its backup (paths, read-only files, checkFileMap). Reads only:
// the preview shows these, the write writes them.
Result<FileMap> planClient(const Client& client, const Params& params);

// The check in front of every write: each new text reads back in its own format as
// the client reads it (JSON, plain unless the client takes comments; TOML with a real
// TOML parser; YAML, every document; dotenv lines), and the client's managed test,
// asked about the new texts laid over the files on disk, recognises the result. The
// error names the file. Reads only; writes nothing.
Status checkFileMap(const Client& client, const std::string& home, const FileMap& files);

// The check after checkFileMap: with the new texts laid over the files on disk, the
// client's reader of every source it reads must find the station's address, this key
// and this model; otherwise the error names the setting that would win. Then the
// managed test must recognise our own entry in the result. Reads only.
Status checkEffective(const Client& client, const std::string& home, const FileMap& files,
                      const Params& params);

// Creates the parent folder of `path` and its missing parents.
Status writeDirFor(const std::string& path);

}  // namespace orvel
