// The fixed table of the eighteen supported clients.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/result.h"
#include "writers/writers.h"

namespace orvel {

// One supported client. Every function takes the home directory as homeDir() gives
// it and keeps no state between calls.
struct Client {
  std::string ID;    // lower-case letters and hyphens; keys state, backups and scan rows
  std::string Name;  // display name
  std::string Kind;  // "CLI", "桌面端" or "CLI + 桌面端"
  // Every file the writer may write, in a fixed order; a write backs up all of them.
  std::function<std::vector<std::string>(const std::string& home)> Paths;
  // Evidence of installation: existing candidate paths, then executables found.
  std::function<std::vector<std::string>(const std::string& home)> Detect;
  // Whether the configuration already carries this program's entry.
  std::function<bool(const std::string& home)> Managed;
  // The writer: the new text of each file to write, or an error shown to the user.
  std::function<Result<FileMap>(const std::string& home, const Params& p)> Build;
  // Whether the client reads its JSON files with comments allowed (JSONC); the files
  // of every other client must be plain JSON.
  bool JSONComments = false;
};

// The eighteen rows in display order; a fresh copy on every call.
std::vector<Client> allClients();

}  // namespace orvel
