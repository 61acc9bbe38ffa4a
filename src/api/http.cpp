#include "api/http.h"

namespace orvel {

void writeJSON(Response& res, const Json& value) {
  res.status = 200;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = renderJSONCompact(value);
}

void writeError(Response& res, int status, const std::string& message) {
  res.status = status;
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.body = message + "\n";
}

void writeNoContent(Response& res) {
  res.status = 204;
  res.body.clear();
}

bool hasControlChars(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

Result<Json> decodeBody(const Request& req) {
  auto parsed = parseFirstJSON(req.body);
  if (!parsed) return Error{kBadJSONBody};
  // null decodes to an empty record; any other non-object is the wrong type.
  if (parsed->is_null()) return Json::object();
  if (!parsed->is_object()) return Error{kBadJSONBody};
  return parsed;
}

}  // namespace orvel
