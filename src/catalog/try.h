// One small request to the station in the protocol a client speaks, to learn before
// the user does whether the station answers that client with this key and model.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// The protocol a client speaks to the station once written: what its writer sets it
// up with, and so what a try sends.
enum class Wire {
  ChatCompletions,    // POST /v1/chat/completions
  Responses,          // POST /v1/responses
  AnthropicMessages,  // POST /v1/messages
};

// The protocol's name as the user sees it ("Anthropic Messages") and the path below
// the base address ("/v1/messages").
std::string wireName(Wire wire);
std::string wirePath(Wire wire);

// The key and the address's password are secrets: whatever the station or the HTTP
// client echoes back, in plain or JSON-escaped form, they do not reach an error text.
// Every copy becomes "***". (Also the model list's fetch.)
std::string withoutKey(const std::string& text, const std::string& key, const std::string& base = "");

// How long one try may take, the whole exchange.
inline constexpr int kTryTimeoutMs = 30000;

struct tryOutcome {
  bool Ok = false;
  long long Ms = 0;      // from sending to the end of the reply, or to giving up
  std::string Protocol;  // wireName
  std::string Path;      // the path asked, the base address's own path included
  int Status = 0;        // the HTTP status; 0 when no reply came
  std::string Error;     // shown to the user: the station's own words where it gave some
};

// Whether a reply is an answer in `wire`'s protocol: ok for a 2xx status with a JSON
// object of the protocol's shape and no error in it; otherwise why not, in the
// station's own words (error.message, an error text, a message) where it gave some,
// else a plain explanation. Text from the station is cut to one short line without
// control characters, and the key never appears in it.
struct tryVerdict {
  bool Ok = false;
  std::string Error;
};
tryVerdict judgeTryReply(Wire wire, int status, std::string_view body, const std::string& key);

// Sends the smallest request that gets an answer: a one-word prompt, a small output
// limit, no streaming, `model`, and the key alone as a bearer token. `base` has no
// trailing "/". The key never appears in the outcome.
tryOutcome tryStation(Wire wire, const std::string& base, const std::string& key, const std::string& model,
                      int timeoutMs = kTryTimeoutMs);

}  // namespace orvel
