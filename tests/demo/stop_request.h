#pragma once

// Ctrl-C or a SIGTERM asks the demonstration to stop: it then ends the
// programs it started in Wine, which run in sessions of their own and would
// otherwise stay, instead of ending at once.

namespace demo {

// From now on SIGINT and SIGTERM only set the request.
void stopOnSignals();
bool stopRequested();

}  // namespace demo
