// The station's model list, fetched with the key.
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "formats/utf8.h"
#include "catalog/model_list.h"
#include "catalog/try.h"
#include "platform/platform.h"

namespace orvel {

namespace {

std::optional<char32_t> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

// The text with JSON's string escapes (\/, \uXXXX, \", ...) read, so that a key the
// station echoes in escaped form is found like a plain one. Other backslashes stay.
std::string decodeEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[i + 1];
    if (e == '/' || e == '"' || e == '\\') {
      out += e;
      ++i;
    } else if (e == 'n' || e == 'r' || e == 't') {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
      ++i;
    } else if (e == 'u' && hex4(s, i + 2)) {
      char32_t c = *hex4(s, i + 2);
      i += 5;
      if (c >= 0xD800 && c <= 0xDBFF && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
        if (auto low = hex4(s, i + 3); low && *low >= 0xDC00 && *low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
          i += 6;
        }
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      appendUTF8(out, c);
    } else {
      out += s[i];
    }
  }
  return out;
}

void replaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
}

}  // namespace

// The key and the address's password are secrets: whatever the station or the HTTP
// client echoes back, in plain or JSON-escaped form, they do not reach an error text.
std::string withoutKey(const std::string& text, const std::string& key, const std::string& base) {
  std::string out = decodeEscapes(text);
  replaceAll(out, key);
  replaceAll(out, addressPassword(base));
  return out;
}


std::string addressPassword(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
  const std::string authority = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  const std::size_t at = authority.rfind('@');
  if (at == std::string::npos) return "";
  const std::size_t colon = authority.find(':');
  return colon < at ? authority.substr(colon + 1, at - colon - 1) : "";
}

std::string firstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.size() <= kFirstLineBytes) return std::string(text);
  // Cut on a character boundary: never half a UTF-8 sequence.
  std::size_t cut = kFirstLineBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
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
    return Error{withoutKey(valid.errorText(), key, base)};
  platform::HttpGetOptions options;
  options.headers.emplace_back("Authorization", "Bearer " + key);
  options.timeoutMs = timeoutMs;
  options.maxBody = kMaxModelsBody;
  Result<platform::HttpResult> reply = platform::httpGet(url, options);
  if (!reply) return Error{withoutKey(wrapError("连不上中转站", reply.error()).text, key, base)};
  if (reply->status != 200)
    // Hidden before the cut, so that the cut never leaves the start of a secret.
    return Error{"中转站返回 " + std::to_string(reply->status) + "：" + firstLine(withoutKey(reply->body, key, base))};
  Result<std::vector<catalogItem>> catalog = parseModelList(reply->body);
  if (!catalog) return Error{withoutKey(catalog.errorText(), key, base)};
  return catalog;
}

}  // namespace orvel
