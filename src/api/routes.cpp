// The API's route table: one line per route.
#include "api/handlers.h"
#include "api/router.h"
#include "api/try.h"

namespace orvel {

void registerRoutes(Router& router) {
  router.handle("/api/models", handleModels);
  router.handle("/api/scan", handleScan);
  router.handle("/api/apply", handleApply);
  router.handle("/api/preview", handlePreview);
  router.handle("/api/queue", handleQueue);
  router.handle("/api/restore", handleRestore);
  router.handle("/api/backups", handleBackups);
  router.handle("/api/drift", handleDrift);
  router.handle("/api/settings", handleSettings);
  router.handle("/api/try", handleTry);
  router.handle("/api/win/mode", handleWinMode);
  router.handle("/api/win/action", handleWinAction);
  router.handle("/api/clipboard", handleClipboard);
}

}  // namespace orvel
