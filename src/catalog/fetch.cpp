// The station's model list, fetched with the key.
#include <string>

#include "catalog/catalog.h"
#include "catalog/model_list.h"
#include "catalog/try.h"
#include "platform/platform.h"

namespace orvel {

std::string withoutKey(std::string text, const std::string& key) {
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
    text.replace(at, key.size(), "***");
  return text;
}

std::string firstLine(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos) return std::string(text.substr(0, lf));
  return std::string(text.substr(0, 200));
}

Result<std::vector<catalogItem>> detail::treeModelList(std::string_view body) {
  const auto fail = [](const std::string& why) {
    return wrapError("模型清单解析失败", Error{why});
  };
  Result<Json> parsed = parseJSON(body);
  if (!parsed) return fail(parsed.errorText());
  const Json& root = *parsed;
  if (!root.is_null() && !root.is_object()) return fail("回复应为对象");

  std::vector<catalogItem> catalog;
  const Json* data = root.is_object() ? fieldOf(root, "data") : nullptr;
  if (data && !data->is_null()) {
    if (!data->is_array()) return fail("字段 data 应为数组");
    catalog.reserve(data->size());
    for (const Json& element : *data) {
      Result<catalogItem> item = catalogItemFromJSON(element);
      if (!item) return fail(item.errorText());
      if (!item->ID.empty()) catalog.push_back(std::move(item).value());
    }
  }
  return catalog;
}

Result<std::vector<catalogItem>> parseModelList(std::string_view body) {
  std::optional<std::vector<catalogItem>> quick = detail::quickModelList(body);
  Result<std::vector<catalogItem>> catalog =
      quick ? Result<std::vector<catalogItem>>(std::move(*quick)) : detail::treeModelList(body);
  if (!catalog) return catalog.error();
  for (catalogItem& entry : *catalog) {
    entry.Credits = trimSpace(entry.Credits);
    entry.LandingRate = trimSpace(entry.LandingRate);
    entry.Type = trimSpace(entry.Type);
    entry.DefaultEffort = trimSpace(entry.DefaultEffort);
  }
  if (catalog->empty()) return Error{"中转站模型清单为空"};
  return catalog;
}

Result<std::vector<catalogItem>> fetchModels(const std::string& base, const std::string& key,
                                             int timeoutMs) {
  const std::string url = base + "/v1/models";
  // A bad address is its own error, not a failed connection; only http(s) is fetched.
  if (Status valid = platform::checkHttpURL(url); !valid)
    return Error{withoutKey(valid.errorText(), key)};
  platform::HttpGetOptions options;
  options.headers.emplace_back("Authorization", "Bearer " + key);
  options.timeoutMs = timeoutMs;
  options.maxBody = kMaxModelsBody;
  Result<platform::HttpResult> reply = platform::httpGet(url, options);
  if (!reply) return Error{withoutKey(wrapError("连不上中转站", reply.error()).text, key)};
  if (reply->status != 200)
    return Error{withoutKey(
        "中转站返回 " + std::to_string(reply->status) + "：" + firstLine(reply->body), key)};
  Result<std::vector<catalogItem>> catalog = parseModelList(reply->body);
  if (!catalog) return Error{withoutKey(catalog.errorText(), key)};
  return catalog;
}

}  // namespace orvel
