/*
 * Maps a client identifier to the protocol it uses with the station, by exact string match.
 */
#include "clients/wire.h"

namespace orvel {

Wire clientWire(const std::string& id) {
  if (id == "claude-code" || id == "claude-desktop") return Wire::AnthropicMessages;
  if (id == "codex") return Wire::Responses;
  return Wire::ChatCompletions;
}

}  // namespace orvel
