// Route handlers of the loopback API, each registered in registerRoutes.
#pragma once

#include "api/http.h"

namespace orvel {

class Router;

// Registers every route beyond the page and the heartbeats (routes.cpp).
void registerRoutes(Router& router);

// /api/models: query base and key; the station's catalogue and model identifiers.
void handleModels(const Request& req, Response& res);
void handleScan(const Request& req, Response& res);      // scan.cpp
void handleApply(const Request& req, Response& res);     // apply.cpp
void handlePreview(const Request& req, Response& res);   // apply.cpp
// /api/queue: {"running": 0 or 1, "waiting": n} of the one queue that previews, writes
// and restores go through, for the page to show how many are ahead (apply.cpp).
void handleQueue(const Request& req, Response& res);
void handleRestore(const Request& req, Response& res);   // restore.cpp
void handleBackups(const Request& req, Response& res);   // restore.cpp
void handleDrift(const Request& req, Response& res);     // restore.cpp
void handleSettings(const Request& req, Response& res);
void handleWinMode(const Request& req, Response& res);    // window_routes.cpp
void handleWinAction(const Request& req, Response& res);  // window_routes.cpp
void handleClipboard(const Request& req, Response& res);  // clipboard.cpp

}  // namespace orvel
