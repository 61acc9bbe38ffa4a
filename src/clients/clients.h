// The fixed table of the eighteen supported clients.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "platform/result.h"
#include "writers/writers.h"

namespace orvel {

// One setting a client will use, and the place it comes from, as the user would find
// it ("<file> 里的 model", "环境变量 OPENAI_API_KEY"). `From` names the place, never the
// value, so it may go into an error text even for the key.
struct Setting {
  std::string Value;
  std::string From;
};

// What a client will really send its requests with: read from every source the client
// reads, in its own order of precedence, with its own filters and first-match rules.
// An empty Value means the client would have nothing usable there.
struct Effective {
  Setting Base;   // the address its requests go to
  Setting Key;    // the key it sends
  Setting Model;  // the model it asks for by default, as the station names it
  // All three come from this program's own entry (not from a provider, variable or
  // file of the user's that happens to hold the same values).
  bool Ours = false;
};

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
  // What the client will really use, read through readText so that a planned write
  // can be judged before it reaches the disk (ReadOverlay). Unset only for a client
  // whose reader is not written yet; every write and scan of a client that has one
  // goes by it.
  std::function<Effective(const std::string& home)> Uses;
  // Whether the client reads its JSON files with comments allowed (JSONC); the files
  // of every other client must be plain JSON.
  bool JSONComments = false;
};

// The eighteen rows in display order; a fresh copy on every call. A row's Managed
// answers yes only when its marker test does and, where it has a reader, the client
// will really use this program's entry with an address, a key and a model.
std::vector<Client> allClients();

// Whether two station addresses name the same station: letter case of the scheme and
// host, trailing slashes and a final "/v1" do not matter.
bool sameStation(std::string_view a, std::string_view b);

// Why the client, with the files as readText sees them, would not send its requests to
// `base` with `key` and `model`: the setting that would win instead, or what is
// missing; empty when it would.
std::string effectiveMismatch(const Client& client, const std::string& home, const std::string& base,
                              const std::string& key, const std::string& model);

}  // namespace orvel
