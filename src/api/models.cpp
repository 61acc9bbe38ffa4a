// /api/models: the page's key check, answered with the station's catalogue.
#include "api/handlers.h"
#include "api/operations.h"
#include "catalog/catalog.h"

namespace orvel {

void handleModels(const Request& req, Response& res) {
  const std::string given = req.queryParam("base");
  const std::string key = req.queryParam("key");
  if (hasControlChars(given) || hasControlChars(key)) {
    writeError(res, 400, kControlCharsInStation);
    return;
  }
  const std::string base = trimBase(given);
  if (base.empty() || key.empty()) {
    writeError(res, 400, "缺 base 或 key");
    return;
  }
  Result<std::vector<catalogItem>> catalog = fetchModels(base, key);
  if (!catalog) {
    writeError(res, 502, catalog.errorText());
    return;
  }
  Json items = Json::array();
  Json models = Json::array();
  for (const catalogItem& item : *catalog) {
    items.push_back(catalogItemToJSON(item));
    models.push_back(item.ID);
  }
  writeJSON(res, Json{{"catalog", std::move(items)}, {"models", std::move(models)}});
}

}  // namespace orvel
