// A try: one small request in a client's own protocol, and what its reply says.
#include "catalog/try.h"

#include <chrono>
#include <cstdio>

#include "catalog/catalog.h"
#include "formats/json.h"
#include "formats/utf8.h"
#include "platform/http_post.h"
#include "platform/platform.h"

namespace orvel {

namespace {

// A station's words are shown on a row and a terminal line: one short line.
constexpr std::size_t kShownRunes = 300;
// An answer to a one-word prompt is small; an error page may be large.
constexpr std::size_t kMaxTryBody = 256 * 1024;
constexpr int kOutputTokens = 16;

std::string shown(std::string_view text, const std::string& key) {
  // Masked before and after: a key cut by a control character is put together again
  // by neither step, but one whole in the text is caught by the first.
  return withoutKey(shownText(withoutKey(std::string(text), key), kShownRunes), key);
}

bool isText(const Json* v) { return v && v->is_string() && !trimSpace(v->get<std::string>()).empty(); }

// The station's own explanation in a JSON reply: error.message, an error text, a
// message, or the error object's type or code; "" when there is none.
std::string stationWords(const Json& root) {
  if (!root.is_object()) return "";
  if (const Json* error = fieldOf(root, "error"); error && !error->is_null()) {
    if (error->is_string()) return error->get<std::string>();
    if (error->is_object()) {
      for (const char* name : {"message", "msg", "type", "code"})
        if (const Json* v = fieldOf(*error, name); isText(v)) return v->get<std::string>();
    }
  }
  for (const char* name : {"message", "msg", "detail"})
    if (const Json* v = fieldOf(root, name); isText(v)) return v->get<std::string>();
  return "";
}

// Whether the object carries an error the station put in a 2xx reply.
bool carriesError(const Json& root) {
  const Json* error = fieldOf(root, "error");
  if (!error || error->is_null()) return false;
  if (error->is_object() || error->is_array()) return !error->empty();
  if (error->is_string()) return !error->get<std::string>().empty();
  return !error->is_boolean() || error->get<bool>();
}

bool hasArray(const Json& root, const char* name) {
  const Json* v = fieldOf(root, name);
  return v && v->is_array();
}

bool hasText(const Json& root, const char* name, const char* value) {
  const Json* v = fieldOf(root, name);
  return v && v->is_string() && v->get<std::string>() == value;
}

// The reply of each protocol, by the member a client reads its answer from.
bool answerShape(Wire wire, const Json& root) {
  switch (wire) {
    case Wire::AnthropicMessages:
      return hasArray(root, "content") || hasText(root, "type", "message");
    case Wire::Responses:
      return hasArray(root, "output") || hasText(root, "object", "response");
    case Wire::ChatCompletions:
      return hasArray(root, "choices");
  }
  return false;
}

bool looksLikeHTML(std::string_view body) {
  std::size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) ++i;
  if (body.substr(i, 3) == "\xEF\xBB\xBF") i += 3;
  return i < body.size() && body[i] == '<';
}

std::string statusText(int status) { return "HTTP " + std::to_string(status); }

std::string secondsText(int ms) {
  char buf[32];
  if (ms % 1000 == 0) std::snprintf(buf, sizeof buf, "%d", ms / 1000);
  else std::snprintf(buf, sizeof buf, "%.1f", ms / 1000.0);
  return buf;
}

// The path part of the base address ("" for "https://host").
std::string basePath(const std::string& base) {
  const std::size_t scheme = base.find("://");
  const std::size_t slash = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return "";
  std::string path = base.substr(slash);
  if (const std::size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  return path;
}

std::string requestBody(Wire wire, const std::string& model) {
  const Json message = Json::array({Json{{"role", "user"}, {"content", "hi"}}});
  switch (wire) {
    case Wire::AnthropicMessages:
      return renderJSONCompact(Json{{"model", model}, {"max_tokens", kOutputTokens}, {"messages", message}});
    case Wire::Responses:
      return renderJSONCompact(
          Json{{"model", model}, {"input", "hi"}, {"max_output_tokens", kOutputTokens}, {"stream", false}});
    case Wire::ChatCompletions:
      break;
  }
  return renderJSONCompact(
      Json{{"model", model}, {"messages", message}, {"max_tokens", kOutputTokens}, {"stream", false}});
}

}  // namespace

std::string wireName(Wire wire) {
  switch (wire) {
    case Wire::AnthropicMessages:
      return "Anthropic Messages";
    case Wire::Responses:
      return "Responses";
    case Wire::ChatCompletions:
      break;
  }
  return "Chat Completions";
}

std::string wirePath(Wire wire) {
  switch (wire) {
    case Wire::AnthropicMessages:
      return "/v1/messages";
    case Wire::Responses:
      return "/v1/responses";
    case Wire::ChatCompletions:
      break;
  }
  return "/v1/chat/completions";
}

tryVerdict judgeTryReply(Wire wire, int status, std::string_view body, const std::string& key) {
  const bool success = status >= 200 && status < 300;
  Result<Json> parsed = parseJSON(body);
  const bool object = parsed && parsed->is_object();
  if (object) {
    if (success && !carriesError(*parsed)) {
      if (answerShape(wire, *parsed)) return {true, ""};
      return {false, "中转站的回复不像 " + wireName(wire) + " 的回答（" + statusText(status) + "）"};
    }
    if (std::string words = stationWords(*parsed); !trimSpace(words).empty()) return {false, shown(words, key)};
    return {false, "中转站返回 " + statusText(status) + "，没有说明原因"};
  }
  if (trimSpace(body).empty())
    return {false, "中转站返回 " + statusText(status) + "，回复是空的"};
  if (looksLikeHTML(body))
    return {false, "中转站回了一个网页而不是 " + wireName(wire) + " 的回答（" + statusText(status) +
                       "）：这个地址可能不是 API 地址，或不支持这个协议"};
  if (parsed) return {false, "中转站的回复不是 JSON 对象（" + statusText(status) + "）"};
  // A plain-text refusal is still the station's own words; a plain-text success is not
  // an answer any client could read.
  const std::string line = success ? "" : shown(firstLine(body), key);
  if (line.empty()) return {false, "中转站的回复不是 JSON（" + statusText(status) + "）"};
  return {false, line};
}

tryOutcome tryStation(Wire wire, const std::string& base, const std::string& key, const std::string& model,
                      int timeoutMs) {
  tryOutcome out;
  out.Protocol = wireName(wire);
  out.Path = basePath(base) + wirePath(wire);
  const std::string url = base + wirePath(wire);
  if (Status valid = platform::checkHttpURL(url); !valid) {
    out.Error = withoutKey(valid.errorText(), key);
    return out;
  }
  platform::HttpGetOptions options;
  options.headers.emplace_back("Authorization", "Bearer " + key);
  options.headers.emplace_back("Content-Type", "application/json");
  if (wire == Wire::AnthropicMessages) options.headers.emplace_back("anthropic-version", "2023-06-01");
  options.timeoutMs = timeoutMs;
  options.maxBody = kMaxTryBody;

  const auto start = std::chrono::steady_clock::now();
  Result<platform::HttpResult> reply = platform::httpPost(url, requestBody(wire, model), options);
  out.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!reply) {
    // At the time limit the transport's own text says less than this.
    out.Error = out.Ms + 50 >= timeoutMs
                    ? "中转站 " + secondsText(timeoutMs) + " 秒内没有回答，已停止等待"
                    : withoutKey(wrapError("连不上中转站", reply.error()).text, key);
    return out;
  }
  out.Status = reply->status;
  tryVerdict verdict = judgeTryReply(wire, reply->status, reply->body, key);
  out.Ok = verdict.Ok;
  out.Error = std::move(verdict.Error);
  return out;
}

}  // namespace orvel
