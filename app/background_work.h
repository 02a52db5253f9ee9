#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

  // Starts `job`; the source stops this job alone. After stopAll() nothing
  // new starts: the job is dropped and the source comes back stopped.
  // Throws std::system_error when no thread can be started.
  std::stop_source start(Job job);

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
