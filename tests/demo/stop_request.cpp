/*
 * Turns SIGINT and SIGTERM into a flag that the handler sets once and stopRequested reads.
 */
#include "stop_request.h"

#include <csignal>

namespace demo {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void request(int) { requested = 1; }

}  // namespace

void stopOnSignals() {
  std::signal(SIGINT, request);
  std::signal(SIGTERM, request);
}

bool stopRequested() { return requested != 0; }

}  // namespace demo
