// /api/try: one small request per client in its own protocol, so the user learns
// whether the station answers it before the client's own first request does.
#include "api/try.h"

#include <cstdlib>
#include <map>
#include <thread>

#include "api/operations.h"
#include "catalog/try.h"
#include "clients/clients.h"
#include "clients/wire.h"
#include "platform/platform.h"

namespace orvel {

int tryTimeoutMs() {
  // Only tests shorten it, to see a slow station reach the limit in seconds.
  if (auto v = platform::getEnv("ORVEL_ONBOARD_TEST_TRY_MS")) {
    char* end = nullptr;
    long ms = std::strtol(v->c_str(), &end, 10);
    if (end != v->c_str() && *end == '\0' && ms > 0 && ms <= kTryTimeoutMs) return static_cast<int>(ms);
  }
  return kTryTimeoutMs;
}

Json tryItems(const std::string& base, const std::string& key, const std::vector<tryItem>& items) {
  std::map<std::string, Wire> speaks;
  for (const Client& c : allClients()) speaks.emplace(c.ID, clientWire(c.ID));
  std::map<std::string, std::string> chosen;  // identifier -> model; the last one wins
  for (const tryItem& item : items) chosen[item.ID] = trimSpace(item.Model);

  const int timeoutMs = tryTimeoutMs();
  Json results = Json::object();
  std::map<std::string, tryOutcome> outcomes;
  for (const auto& [id, model] : chosen) {
    if (!speaks.count(id)) results[id] = Json{{"ok", false}, {"error", "未知客户端"}};
    else if (model.empty()) results[id] = Json{{"ok", false}, {"error", "缺模型"}};
    else outcomes.try_emplace(id);  // a slot of its own for each thread below
  }
  {
    // Every try at once: the slowest decides how long the user waits, not their sum.
    std::vector<std::jthread> running;
    for (auto& [id, outcome] : outcomes)
      running.emplace_back([&, wire = speaks[id], model = chosen[id], slot = &outcome] {
        *slot = tryStation(wire, base, key, model, timeoutMs);
      });
  }
  for (const auto& [id, o] : outcomes) {
    Json r{{"ok", o.Ok}, {"ms", o.Ms}, {"protocol", o.Protocol}, {"path", o.Path}, {"model", chosen[id]}};
    if (!o.Ok) {
      r["error"] = o.Error;
      if (o.Status) r["status"] = o.Status;
    }
    results[id] = std::move(r);
  }
  return results;
}

void handleTry(const Request& req, Response& res) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody);
  std::string base, key;
  std::vector<tryItem> items;
  if (!readStringField(*body, "base", base) || !readStringField(*body, "key", key))
    return writeError(res, 400, kBadJSONBody);
  if (const Json* list = fieldOf(*body, "items"); list && !list->is_null()) {
    if (!list->is_array()) return writeError(res, 400, kBadJSONBody);
    for (const Json& entry : *list) {
      tryItem item;
      if (!entry.is_object() || !readStringField(entry, "id", item.ID) || !readStringField(entry, "model", item.Model))
        return writeError(res, 400, kBadJSONBody);
      items.push_back(std::move(item));
    }
  }
  if (hasControlChars(base) || hasControlChars(key)) return writeError(res, 400, kControlCharsInStation);
  base = trimBase(base);
  if (base.empty() || key.empty() || items.empty()) return writeError(res, 400, "缺地址、密钥或客户端");
  if (Status valid = platform::checkHttpURL(base); !valid)
    return writeError(res, 400, withoutKey(valid.errorText(), key));
  writeJSON(res, tryItems(base, key, items));
}

}  // namespace orvel
