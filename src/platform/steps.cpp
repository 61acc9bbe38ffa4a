#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace orvel::platform {

namespace {
// Nested changes (a write's own roll-back) count on as one.
thread_local int depth = 0;
thread_local long taken = 0;

// The step to stop at; 0 when none is asked for.
long exitAtStep() {
  auto v = getEnv("ORVEL_ONBOARD_TEST_EXIT_AT_STEP");
  if (!v) return 0;
  char* end = nullptr;
  const long n = std::strtol(v->c_str(), &end, 10);
  return end != v->c_str() && *end == '\0' && n > 0 ? n : 0;
}
}  // namespace

ChangeSteps::ChangeSteps() {
  if (depth++ == 0) taken = 0;
}

ChangeSteps::~ChangeSteps() { --depth; }

void stepTaken() {
  if (depth == 0) return;
  ++taken;
  if (taken != exitAtStep()) return;
  // Nothing of the program's own ending runs: no flush, no destructor, no handler.
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), kExitAtStepStatus);
#endif
  _exit(kExitAtStepStatus);
}

}  // namespace orvel::platform
