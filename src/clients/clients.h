// The fixed table of the eighteen supported clients.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client.h"
#include "platform/result.h"
#include "writers/writers.h"

namespace orvel {

// The eighteen rows in display order; a fresh copy on every call. A row's Managed
// answers yes only when its marker test does and, where it has a reader, the client
// will really use this program's entry with an address, a key and a model.
std::vector<Client> allClients();

// Whether two station addresses name the same station: letter case of the scheme and
// host, trailing slashes and a final "/v1" do not matter.
bool sameStation(std::string_view a, std::string_view b);

// Why the client, with the files as readText sees them, would not send its requests to
// `base` with `key` and `model`: the setting that would win instead, or what is
// missing; empty when it would.
std::string effectiveMismatch(const Client& client, const std::string& home, const std::string& base,
                              const std::string& key, const std::string& model);

}  // namespace orvel
