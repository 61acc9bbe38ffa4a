// The API's route table: one line per route.
#include "api/handlers.h"
#include "api/router.h"

namespace orvel {

void registerRoutes(Router& router) {
  (void)router;
}

}  // namespace orvel
