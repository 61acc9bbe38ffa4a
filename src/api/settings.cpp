// /api/settings: the address and key of the last successful verification. The key
// is only ever stored protected for the current user; where that protection does
// not exist, it is not stored at all.
#include "api/settings.h"

#include "api/handlers.h"
#include "catalog/catalog.h"
#include "platform/plain_file.h"
#include "platform/platform.h"
#include "store/state.h"

namespace orvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void replySettings(Response& res, const localSettings& s) {
  writeJSON(res, Json{{"base", s.Base}, {"key", s.Key}});
}

void saveSettings(const Request& req, Response& res) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody);
  localSettings s;
  if (!readStringField(*body, "base", s.Base) || !readStringField(*body, "key", s.Key))
    return writeError(res, 400, kBadJSONBody);
  s.Base = trimSpace(s.Base);
  while (!s.Base.empty() && s.Base.back() == '/') s.Base.pop_back();
  s.Key = trimSpace(s.Key);

  auto notSaved = Json{{"ok", true}, {"saved", false}};
  if (s.Key.empty()) return writeJSON(res, notSaved);
  // Without per-user protection the key would sit in the clear: keep nothing.
  if (!platform::canProtectSecrets()) return writeJSON(res, notSaved);

  if (auto st = platform::makeDirs(dataDir(), 0755); !st) return writeError(res, 500, st.errorText());
  auto blob = platform::protectSecret(s.Key, settingsPath());
  if (!blob) return writeError(res, 500, blob.errorText());
  Json file{{"base", s.Base}, {"keyProtected", base64Encode(*blob)}};
  std::string path = settingsPath();
  // A link there is replaced by our file, never written through: it could lead anywhere.
  dropLink(path);
  if (auto st = platform::writeFileAtomic(path, renderJSONRecord(file), 0600); !st)
    return writeError(res, 500, st.errorText());
  (void)platform::setMode(path, 0600);  // an older file may have kept wider bits
  writeJSON(res, Json{{"ok", true}, {"saved", true}});
}

}  // namespace

std::string settingsPath() { return platform::join(dataDir(), "settings.json"); }

localSettings loadSettings() {
  // Not through a link, a pipe or a device; and a settings file this large is not ours.
  auto text = platform::readPlainFile(settingsPath(), 1u << 20);
  if (!text) return {};
  auto doc = parseJSON(*text);
  if (!doc || !doc->is_object()) return {};
  localSettings s;
  std::string plain, protectedKey;
  if (!readStringField(*doc, "base", s.Base) || !readStringField(*doc, "key", plain) ||
      !readStringField(*doc, "keyProtected", protectedKey))
    return {};
  if (protectedKey.empty()) {
    s.Key = plain;
    return s;
  }
  // A blob from another account or machine cannot be opened: the key stays empty.
  if (auto blob = base64Decode(protectedKey)) {
    if (auto key = platform::unprotectSecret(*blob)) s.Key = std::move(*key);
  }
  return s;
}

std::string base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return Error{"Base64 长度不对"};
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      int s = k >= 4 - pad ? 0 : sextet(text[i + k]);
      if (s < 0) return Error{"Base64 含有非法字符"};
      v = (v << 6) | static_cast<unsigned>(s);
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

void handleSettings(const Request& req, Response& res) {
  if (req.method == "GET") return replySettings(res, loadSettings());
  if (req.method == "POST") return saveSettings(req, res);
  writeError(res, 405, "只支持 GET/POST");
}

}  // namespace orvel
