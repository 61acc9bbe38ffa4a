// The names under which every writer enters the relay station into a client's
// configuration. The managed tests look for the same names, so a client counts as
// managed exactly when its files carry what a writer put there.
#pragma once

namespace orvel {

// Provider key, vendor and table name in the clients' files.
inline constexpr char kProviderID[] = "orvel";
// The provider's display name where a client shows one.
inline constexpr char kProviderName[] = "Orvel";
// The environment variable that carries the key where a client reads it from one.
inline constexpr char kKeyVariable[] = "ORVEL_API_KEY";
// The start of every model name this program enters where a client lists models by
// display name (Antigravity CLI, Trae CLI): the one mark that tells ours from the user's.
inline constexpr char kDisplayPrefix[] = "Orvel \xC2\xB7 ";
// The model catalogue file written beside a client's configuration (Codex).
inline constexpr char kCatalogFileName[] = "orvel-model-catalog.json";

}  // namespace orvel
