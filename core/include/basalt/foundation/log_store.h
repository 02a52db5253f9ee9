#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace basalt {

// A bounded list of log lines for display: lines the launcher appends (with
// time and source) and lines read incrementally from a growing Wine log.
//
// Threading: every member may be called from any thread; the list is guarded
// by a mutex. A followed file is read on a background thread that the store
// owns; stopping, restarting or destroying the store ends that thread before
// returning, so the loop never outlives the store. The observer runs after
// each change on the thread that made it (the caller's, or the tail thread)
// with a snapshot of the lines; snapshots reach it in order and never twice,
// and one call has returned before the next begins. An observer may read,
// append to or clear the store: such a change is delivered, as the newest
// snapshot, right after the observer's call returns, on the same thread
// (an observer that changes the store on every call therefore never stops
// being called). It must return quickly and must not start, stop or destroy
// the store; a GUI posts the snapshot to its own thread.
class LogStore {
 public:
  using Observer = std::function<void(const std::vector<std::string>& lines)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Capacity is never below 100 lines.
  explicit LogStore(int maxLines, Clock clock = std::chrono::system_clock::now);
  ~LogStore();
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  int maxLines() const { return maxLines_; }
  std::vector<std::string> lines() const;
  void setObserver(Observer observer);

  // Splits the text at every line break and appends each non-empty piece as
  // "[HH:mm:ss] [source] piece" (local time, taken once per call).
  void append(std::string_view text, std::string_view source);
  void clear();

  // Follows a file from its start: reads at once, then every interval, the
  // bytes added since the previous read, appending complete lines as
  // "[Wine] line". A truncated or replaced file is read again from its start.
  void startTailing(std::filesystem::path file, std::chrono::nanoseconds pollInterval);
  void stopTailing();

  // All lines joined with "\n", no trailing line break.
  std::string exportText() const;
  // Writes exportText() to the file atomically, creating its parent folders.
  // Throws std::filesystem::filesystem_error.
  void writeDiagnosticArchive(const std::filesystem::path& destination) const;

 private:
  struct TailState {
    uint64_t lastOffset = 0;
    std::string partialBuffer;
    std::string pendingBytes;  // an incomplete UTF-8 character at the end of the last read
  };

  void readNewBytes(const std::filesystem::path& file, TailState& state);
  void appendWineText(std::string_view decoded, TailState& state);
  // Runs `change` on the lines under the lock, trims, and notifies.
  void mutate(const std::function<void(std::vector<std::string>&)>& change);
  // Hands the observer the newest snapshot unless it has had it, and again
  // after each call in which the observer changed the lines.
  void deliver();

  const int maxLines_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  Observer observer_;
  uint64_t version_ = 0;
  std::mutex deliveryMutex_;  // held while the observer runs
  uint64_t deliveredVersion_ = 0;
  // The thread that holds deliveryMutex_, so that a change made from inside
  // the observer leaves its delivery to the call that runs instead of
  // waiting for that call to end.
  std::atomic<std::thread::id> deliveringThread_;
  bool changedByObserver_ = false;  // used by the delivering thread only
  std::mutex tailControl_;
  std::jthread tail_;
};

}  // namespace basalt
