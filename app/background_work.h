#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace treadbox::app {

// Runs jobs off the GUI thread, each on a thread of its own, and lets the
// owner stop them all and wait for them within a bound when the
// application quits. A job gets a stop token that is requested by its own
// stop source (returned by start()) or by stopAll(). The threads are
// detached: a job must keep alive whatever it uses (it holds shared
// ownership of the services), so nothing here joins a thread that may be
// stuck in a step that cannot stop.
class BackgroundWork {
 public:
  using Job = std::function<void(std::stop_token stop)>;

  BackgroundWork();
  // Requests every job to stop; does not wait.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts `job`, which handles its own failures (an exception that leaves
  // it ends the process); the source stops this job alone. Nullopt, with
  // the job dropped, after stopAll() or when the system refuses a thread.
  std::optional<std::stop_source> start(Job job);

  // Requests every job to stop and waits until all have returned or
  // `bound` has passed; true when none is left.
  bool stopAll(std::chrono::milliseconds bound);

 private:
  struct Jobs {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<uint64_t, std::stop_source> running;
    uint64_t nextId = 0;
    bool closed = false;
  };
  std::shared_ptr<Jobs> jobs_;
};

}  // namespace treadbox::app
