// Tries of the station in each client's own protocol: what /api/try and -try share.
#pragma once

#include <string>
#include <vector>

#include "api/http.h"
#include "formats/json.h"

namespace orvel {

// The time limit of one try: kTryTimeoutMs, or for tests ORVEL_ONBOARD_TEST_TRY_MS.
int tryTimeoutMs();

// A client and the model to try it with, as an item of /api/apply names them.
struct tryItem {
  std::string ID;
  std::string Model;
};

// One try per distinct client of `items` (the last item of an identifier wins), all at
// once, each in the protocol its client speaks, with the item's model and the key
// alone. `base` is trimmed and checked. The reply object, keyed by identifier:
// {"ok","ms","protocol","path","model"} and, when it failed, "error" (the station's
// own words where it gave some) and "status" (the HTTP status, when a reply came). An
// unknown client or an item without a model gets only "ok":false and "error".
Json tryItems(const std::string& base, const std::string& key, const std::vector<tryItem>& items);

// /api/try: {"base","key","items":[{"id","model"}]}, answered as tryItems does; the
// request as a whole is refused (400) for a bad body, control characters, a missing
// address, key or client, or an address that is not http(s).
void handleTry(const Request& req, Response& res);

}  // namespace orvel
