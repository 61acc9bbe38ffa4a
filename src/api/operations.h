// What the API's routes do, apart from HTTP: the scan, the checks and the writes of an
// apply or its preview, and the two ways back. The route handlers and the command line
// both call these, so a script gets exactly the page's checks and results.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "formats/json.h"

namespace orvel {

// A request refused as a whole: the HTTP status the route answers with and the message.
struct Refusal {
  int status = 400;
  std::string message;
};

// One row per client of the table, as /api/scan replies.
Json scanRows();

struct applyItem {
  std::string ID;
  std::string Model;
  // An update only: files whose edits since our last write the update may overwrite.
  std::vector<std::string> Overwrite;
  // An update only: the client was last written for another station, and the user
  // chose to move it to this one.
  bool Move = false;
};

struct applyRequest {
  std::string Base;
  std::string Key;
  std::vector<std::string> Models;
  std::vector<catalogItem> Catalog;
  std::map<std::string, std::string> Rates;
  std::vector<applyItem> Items;
  // Bring managed clients up to date: what the user edited in our entries since our
  // last write stays, except in the files an item lists under Overwrite.
  bool Update = false;
};

// The station's address as the program keeps it: trimmed of white space, of every
// trailing "/" and of a final "/v1" ("https://relay.example/v1/" is
// "https://relay.example"). Every way a base comes in (the page's requests and the
// command line) goes through here once.
std::string trimBase(const std::string& base);

// The checks in front of a write and its preview, in order: control characters, the
// base trimmed, address, key and clients present, the station's current list fetched,
// every model offered. On success the request carries the trimmed base and the fetched
// catalogue; nothing has been touched either way.
std::optional<Refusal> checkApply(applyRequest& r);
// The same with a catalogue the caller has just fetched for this base and key.
std::optional<Refusal> checkApplyWith(applyRequest& r, std::vector<catalogItem> fetched);

// Writes every item in order; the reply object: one entry per distinct identifier,
// {"ok":true,"backup":ID} or {"ok":false,"error":TEXT}.
Json applyItems(const applyRequest& r);
// What each write would change: {"ok":true,"files":[{"path","exists","diff"}]} with
// the key masked, or {"ok":false,"error":TEXT}. Reads only. For an update each file
// also says how it stands against our last write ("since"), and a file where the
// user edited our entries has "kept" (changes left out), "keep" (whether this plan
// keeps them) and "overwriteDiff" (the diff when the user lets the update overwrite);
// "keepError" says why the user's edits cannot be kept.
Json previewItems(const applyRequest& r);

struct restoreOutcome {
  std::optional<Refusal> refused;
  std::string mode;      // "after" or "before"
  std::string restored;  // the backup put back
  std::string copy;      // the backup of the files as they were just before, if any changed
};
// after: back to what the newest write put there; otherwise back to before it.
// `backup` names one of the client's backups; empty takes the newest (with after
// copies for after). Restoring the after copies of a backup makes that write the
// applied one, its model included.
restoreOutcome restoreClientState(const std::string& id, bool after, const std::string& backup = "");

// For every client whose last write (on the same station as `base`) recorded its
// models: {"added": n, "retired": m} against `offered`, keyed by client identifier.
Json driftRows(const std::string& base, const std::vector<std::string>& offered);

}  // namespace orvel
