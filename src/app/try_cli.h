// -try: the station tried in each chosen client's protocol, from the terminal.
#pragma once

#include "app/switches.h"

namespace orvel {

// One line per client; 0 when every try got its answer, 1 when any did not (or the
// station's model list, needed for a default model, could not be had), 2 for a usage
// error.
int runTry(const Switches& sw);

}  // namespace orvel
