// Entry: window mode by default, web mode with -serve, the scripted commands with
// -list, -apply, -undo or -restore.
#include <cstdlib>

#include "app/cli.h"
#include "app/server.h"
#include "app/switches.h"
#include "locations/locations.h"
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
  // Without a home the clients' files cannot be found; the current folder is not one.
  if (homeDir().empty()) {
    platform::writeStderr(
        "找不到本账户的主目录：没有设置 HOME（Windows 上是 USERPROFILE），系统的用户数据库里也没有。"
        "请设置它后再运行，例如 HOME=/home/用户名 orvel-onboard ...\n");
    return 1;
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
