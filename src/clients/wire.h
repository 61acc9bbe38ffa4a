// The protocol each client's writer sets it up to speak to the station.
#pragma once

#include <string>

#include "catalog/try.h"

namespace orvel {

// Claude Code and Claude Desktop: Anthropic messages (their writers give them the
// station's address as an Anthropic gateway); Codex: the Responses API (wire_api
// "responses"); every other client: chat completions below base + "/v1", as their
// writers enter the station (an OpenAI-compatible provider, "openai-completions",
// "chat_completions", an apiPath of "/chat/completions"). An unknown identifier gets
// chat completions.
Wire clientWire(const std::string& id);

}  // namespace orvel
