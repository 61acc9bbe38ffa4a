// The client table's row of a client, for tests that go through the apply engine.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "clients/clients.h"

namespace orvel::testing {

inline const Client& clientRow(const std::string& id) {
  static const std::vector<Client> table = allClients();
  for (const Client& c : table)
    if (c.ID == id) return c;
  throw std::logic_error("no client row " + id);
}

}  // namespace orvel::testing
