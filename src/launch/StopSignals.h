// The signals that end a front end the way quitting does: SIGINT, SIGTERM,
// and SIGHUP (the terminal or the session went away).
#pragma once

#include <vector>

namespace wirelens {

// Those of them to take: one ignored when the process started (nohup, a
// background job's SIGINT) stays ignored, so it is left out.
std::vector<int> StopSignalsToTake();

}  // namespace wirelens
