// Entry: window mode by default, web mode with -serve.
#include <cstdlib>

#include "app/server.h"
#include "app/switches.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace orvel;
  platform::attachParentConsole();
  SwitchParse parsed = parseSwitches(platform::commandLineArgs(argc, argv));
  if (parsed.exitCode >= 0) {
    platform::writeStderr(parsed.stderrText);
    return parsed.exitCode;
  }
  const Switches& sw = parsed.switches;
  if (sw.serve) runServer(sw.port, sw.noBrowser);
  // No native window yet: the default mode serves on a free port and opens the
  // browser. Off Windows there is no native window at all, so this stays web mode.
  runServer(0, false);
}
