#include "background_work.h"

#include <system_error>
#include <thread>
#include <utility>

namespace treadbox::app {

BackgroundWork::BackgroundWork() : jobs_(std::make_shared<Jobs>()) {}

BackgroundWork::~BackgroundWork() {
  std::lock_guard lock(jobs_->mutex);
  jobs_->closed = true;
  for (auto& [id, source] : jobs_->running) source.request_stop();
}

std::optional<std::stop_source> BackgroundWork::start(Job job) {
  std::stop_source source;
  uint64_t id = 0;
  {
    std::lock_guard lock(jobs_->mutex);
    if (jobs_->closed) return std::nullopt;
    id = jobs_->nextId++;
    jobs_->running.emplace(id, source);
  }
  try {
    std::thread([jobs = jobs_, id, token = source.get_token(), job = std::move(job)]() mutable {
      job(token);
      // What the job holds (the services among it) goes before the job
      // counts as finished, so that a caller who saw it finish may end the
      // process.
      job = nullptr;
      std::lock_guard lock(jobs->mutex);
      jobs->running.erase(id);
      jobs->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(jobs_->mutex);
    jobs_->running.erase(id);
    return std::nullopt;
  }
  return source;
}

bool BackgroundWork::stopAll(std::chrono::milliseconds bound) {
  std::unique_lock lock(jobs_->mutex);
  jobs_->closed = true;
  for (auto& [id, source] : jobs_->running) source.request_stop();
  return jobs_->finished.wait_for(lock, bound, [&] { return jobs_->running.empty(); });
}

}  // namespace treadbox::app
