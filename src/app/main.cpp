// Entry: window mode by default, web mode with -serve, the scripted commands with
// -list, -apply, -undo or -restore.
#include <cstdlib>

#include "app/cli.h"
#include "app/server.h"
#include "app/switches.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "window/gui.h"
#endif

int main(int argc, char** argv) {
  using namespace orvel;
  platform::attachParentConsole();
  SwitchParse parsed = parseSwitches(platform::commandLineArgs(argc, argv));
  if (parsed.exitCode >= 0) {
    platform::writeStderr(parsed.stderrText);
    return parsed.exitCode;
  }
  const Switches& sw = parsed.switches;
  if (sw.commandLine()) return runCommandLine(sw);
  if (sw.serve) runServer(sw.port, sw.noBrowser);
#ifdef _WIN32
  runGUI();
  finishServing();
  return 0;
#else
  // Off Windows there is no native window: the default mode serves on a free port
  // and opens the browser.
  runServer(0, false);
#endif
}
