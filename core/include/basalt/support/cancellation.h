#pragma once

#include <stop_token>

#include "basalt/support/error.h"

namespace basalt {

// An operation that stopped early because its caller asked it to (the
// launcher is quitting). Its message is only seen if a caller shows it.
class OperationCancelled : public Error {
 public:
  OperationCancelled() : Error("Действие отменено.") {}
};

// The point where a long operation may stop: throws OperationCancelled once
// a stop has been requested.
inline void throwIfStopRequested(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCancelled();
}

}  // namespace basalt
