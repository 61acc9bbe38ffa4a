// What every client's room works with: one setting and its place, what a client will
// really send, and the row of the client table. Below the table, so that a room never
// includes the table that includes it.
#pragma once

#include <functional>
#include <string>
#include <utility>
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

// A credential of the user's that a client would send beside ours. Named by its place
// only, never by its value: the page shows what a write took out.
struct Credential {
  std::string Name;  // the setting as the client spells it ("apiKeyHelper"), or the variable
  std::string File;  // the file that holds it; empty for a variable of the environment
  std::string From;  // both in one phrase, as a refusal names the place
};

// Where `place` (a file, or "环境变量 NAME") holds the credential setting `name`.
inline Credential credentialIn(const std::string& place, const std::string& name, std::string from) {
  if (place.rfind("环境变量 ", 0) == 0) return {place + " 里的 " + name, "", std::move(from)};
  return {name, place, std::move(from)};
}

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
  // Every other credential the client would send beside Key: a second key variable, a
  // header that carries one, a helper command that prints one, a key kept by its own
  // sign-in. Each is named by its place only. A row is managed, and a write goes
  // through, only while this is empty: nothing of the user's may reach the station.
  std::vector<Credential> AlsoSends;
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

}  // namespace orvel
