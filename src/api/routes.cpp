// The API's route table: one line per route.
#include "api/handlers.h"
#include "api/router.h"

namespace orvel {

void registerRoutes(Router& router) {
  router.handle("/api/models", handleModels);
}

}  // namespace orvel
