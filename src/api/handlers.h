// Route handlers of the loopback API, each registered in registerRoutes.
#pragma once

#include "api/http.h"

namespace orvel {

class Router;

// Registers every route beyond the page and the heartbeats (routes.cpp).
void registerRoutes(Router& router);

// /api/models: query base and key; the station's catalogue and model identifiers.
void handleModels(const Request& req, Response& res);

}  // namespace orvel
