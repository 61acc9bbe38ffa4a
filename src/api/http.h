// Request and reply records of the loopback API, and the reply conventions every
// handler shares.
#pragma once

#include <functional>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/json.h"
#include "platform/http_server.h"
#include "platform/result.h"

namespace orvel {

// The records come from the server itself; handlers see them under these names.
using Request = platform::HttpRequest;
using Response = platform::HttpResponse;

using Handler = std::function<void(const Request&, Response&)>;

// 200, compact JSON and one line feed, Content-Type application/json; charset=utf-8.
void writeJSON(Response& res, const Json& value);
// Plain-text error reply: the message and one line feed, with nosniff.
void writeError(Response& res, int status, const std::string& message);
// 204 without a body.
void writeNoContent(Response& res);
// The first JSON value of the body; an empty body, malformed JSON or a top level that
// is not an object fails (callers reply 400 "请求体不是合法 JSON").
Result<Json> decodeBody(const Request& req);

inline constexpr const char* kBadJSONBody = "请求体不是合法 JSON";

// Request bodies are read up to this size; the page's largest (an apply with the whole
// catalogue) is far smaller.
inline constexpr std::size_t kMaxRequestBody = 16u << 20;
inline constexpr const char* kBodyTooLarge = "请求体过大：超过 16 MiB 上限";

// The station's address and the key go into the outgoing request; a control character
// (a line break among them) could only be an attempt to add to that request.
bool hasControlChars(std::string_view text);
inline constexpr const char* kControlCharsInStation = "地址或密钥含有控制字符（如换行），请检查后重新粘贴";

}  // namespace orvel
