/*
 * Keeps a bounded, thread-safe list of timestamped log lines, fed by append and by a background
 * thread that tails a Wine log file, and pushes a snapshot to one observer after each change.
 * Every change goes through mutate, which trims the oldest lines and bumps a version; deliver then
 * sends the newest snapshot, and a change made from inside the observer is folded into the
 * delivery already running instead of recursing. The tailer carries its read offset, held-back
 * bytes and unfinished line between passes.
 */
#include "basalt/foundation/log_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <system_error>

#include "basalt/support/atomic_file.h"
#include "basalt/support/text.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Local time of day only, e.g. 14:03:07; the 16-byte buffer fits the eight characters and the
// terminator.
std::string clockText(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

// Owns one pass's read-only descriptor and closes it on every return path; a failed open leaves fd
// negative.
class OpenFile {
 public:
  explicit OpenFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);  // errors on closing are of no interest
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The limit is at least 100; e.g. maxLines 20 becomes 100.
LogStore::LogStore(int maxLines, Clock clock) : maxLines_(std::max(maxLines, 100)), clock_(std::move(clock)) {}

LogStore::~LogStore() { stopTailing(); }

std::vector<std::string> LogStore::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void LogStore::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void LogStore::mutate(const std::function<void(std::vector<std::string>&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(lines_);
    // Drops from the front: with limit 100 and 103 lines, the three oldest go.
    if (lines_.size() > static_cast<size_t>(maxLines_)) {
      lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - maxLines_));
    }
    // Without an observer the version is not bumped and nothing is delivered.
    if (!observer_) return;
    ++version_;
  }
  // On the delivering thread itself, calling deliver would lock deliveryMutex_ again on a thread
  // that already holds it, so only a flag is set.
  if (deliveringThread_.load() == std::this_thread::get_id()) {
    changedByObserver_ = true;  // the delivery under way sends it once the observer returns
    return;
  }
  deliver();
}

void LogStore::deliver() {
  // Deliveries are serialised, and the delivering thread is recorded so mutate can recognise
  // reentry; Release clears it on every exit, including an exception from the observer.
  std::lock_guard delivery(deliveryMutex_);
  deliveringThread_.store(std::this_thread::get_id());
  struct Release {
    std::atomic<std::thread::id>& thread;
    ~Release() { thread.store(std::thread::id()); }
  } release{deliveringThread_};
  do {
    changedByObserver_ = false;
    Observer observer;
    std::vector<std::string> snapshot;
    {
      std::lock_guard lock(mutex_);
      // Versions make waiting callers coalesce: a thread that blocked on deliveryMutex_ finds its
      // change already sent in a later snapshot and returns.
      if (!observer_ || version_ <= deliveredVersion_) return;  // a newer snapshot already went out
      deliveredVersion_ = version_;
      observer = observer_;
      snapshot = lines_;
    }
    // The observer runs outside mutex_ with copies of the callback and the lines, so it may call
    // lines() or append without deadlock.
    observer(snapshot);
  } while (changedByObserver_);
}

void LogStore::append(std::string_view text, std::string_view source) {
  // Every line from one call shares one timestamp and source tag; empty pieces are dropped.
  std::string prefix = "[" + clockText(clock_()) + "] [" + std::string(source) + "] ";
  auto pieces = text::splitLines(text);
  mutate([&](std::vector<std::string>& lines) {
    for (const auto& piece : pieces) {
      if (!piece.empty()) lines.push_back(prefix + piece);
    }
  });
}

void LogStore::clear() {
  mutate([](std::vector<std::string>& lines) { lines.clear(); });
}

void LogStore::startTailing(fs::path file, std::chrono::nanoseconds pollInterval) {
  std::lock_guard control(tailControl_);
  // tailControl_ serialises start and stop, so at most one loop runs at a time.
  tail_ = std::jthread();  // requests stop and joins any running loop
  tail_ = std::jthread([this, file = std::move(file), pollInterval](std::stop_token stop) {
    TailState state;
    std::mutex sleepMutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      readNewBytes(file, state);
      std::unique_lock lock(sleepMutex);
      // The predicate is always false, so the wait ends only on timeout or a stop request; the
      // stop check then leaves at once instead of reading again.
      if (wake.wait_for(lock, stop, pollInterval, [] { return false; }); stop.stop_requested()) break;
    }
  });
}

void LogStore::stopTailing() {
  std::lock_guard control(tailControl_);
  tail_ = std::jthread();
}

void LogStore::readNewBytes(const fs::path& file, TailState& state) {
  // The file is reopened each pass, so a replaced file is picked up.
  OpenFile input(file);
  if (input.fd() < 0) return;  // missing or unreadable: nothing this pass

  struct stat info {};
  // A failed fstat counts as an empty file.
  uint64_t end = ::fstat(input.fd(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  // A file shorter than the saved offset was cut or replaced: reading restarts at 0, and the
  // held-back bytes and partial line are dropped.
  if (end < state.lastOffset) state = TailState{};
  if (state.lastOffset >= end) return;

  if (::lseek(input.fd(), static_cast<off_t>(state.lastOffset), SEEK_SET) < 0) {
    // A seek failure is logged as a line of its own instead of thrown.
    append("Ошибка чтения лога Wine: " + std::system_category().message(errno), "LogStore");
    return;
  }
  // Bytes held back last pass go first, so a character split across passes is joined.
  std::string bytes = std::move(state.pendingBytes);
  state.pendingBytes.clear();
  uint64_t wanted = end - state.lastOffset;
  char buffer[65536];
  // Reads only up to the size fstat saw, so bytes written meanwhile wait for the next pass; EINTR
  // retries, and end of file or an error stops early with the offset covering what was read.
  while (wanted > 0) {
    ssize_t got = ::read(input.fd(), buffer, std::min<uint64_t>(wanted, sizeof buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    state.lastOffset += static_cast<uint64_t>(got);
    wanted -= static_cast<uint64_t>(got);
  }

  // A character whose last bytes are not written yet is kept for the next
  // pass instead of turning the whole read into Latin-1.
  if (auto complete = text::utf8LengthBeforeTruncatedTail(bytes)) {
    state.pendingBytes = bytes.substr(*complete);
    bytes.resize(*complete);
    appendWineText(bytes, state);
  } else {
    // Otherwise every byte read, held-back ones included, is converted as Latin-1 and nothing is
    // held back.
    appendWineText(text::latin1ToUtf8(bytes), state);
  }
}

void LogStore::appendWineText(std::string_view decoded, TailState& state) {
  state.partialBuffer.append(decoded);
  std::vector<std::string> complete;
  size_t start = 0;
  // Only text up to the last newline becomes lines; e.g. "a\nb" gives "[Wine] a" and keeps "b" for
  // later. Whitespace-only lines are skipped, but kept lines are not trimmed.
  for (size_t newline; (newline = state.partialBuffer.find('\n', start)) != std::string::npos; start = newline + 1) {
    std::string piece = state.partialBuffer.substr(start, newline - start);
    if (!text::trim(piece).empty()) complete.push_back("[Wine] " + piece);
  }
  state.partialBuffer.erase(0, start);
  if (complete.empty()) return;
  // All lines of one pass go in as a single change, so the observer gets them in one snapshot.
  mutate([&](std::vector<std::string>& lines) {
    lines.insert(lines.end(), std::make_move_iterator(complete.begin()), std::make_move_iterator(complete.end()));
  });
}

// Lines are joined by newlines, with none after the last.
std::string LogStore::exportText() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

void LogStore::writeDiagnosticArchive(const fs::path& destination) const {
  // Parent directories are created first; the text is taken once under mutex_ and written through
  // writeFileAtomically.
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
  writeFileAtomically(destination, exportText());
}

}  // namespace basalt
