#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testkit {

// Polls `condition` until it holds or `limit` passes; returns its last value.
// For behaviour that completes on another thread or in another process.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testkit
