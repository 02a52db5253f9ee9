/*
 * Hashes the parts in file order on a background thread while writers report progress through
 * restartPart, partWritten and partFinished, all under mutex_. The thread reads back only bytes
 * reported written and moves on once the current part is finished and fully hashed. finish waits
 * for done_ and then joins.
 */
#include "prefix_digest.h"

#include <algorithm>
#include <memory>

#include "basalt/download/downloader_error.h"

namespace basalt {

namespace {
constexpr int64_t kReadChunk = 1024 * 1024;
}

PrefixDigest::PrefixDigest(const PartsFile& file, std::vector<int64_t> partLengths) : file_(file) {
  uint64_t offset = 0;
  // Offsets are running sums: lengths {4, 6, 5} give offsets 0, 4 and 10.
  for (int64_t length : partLengths) {
    parts_.push_back(Part{.offset = offset, .length = length});
    offset += static_cast<uint64_t>(length);
  }
  // Started last, so the thread finds every part in place.
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void PrefixDigest::restartPart(size_t index) {
  std::lock_guard lock(mutex_);
  ++parts_[index].attempt;
  parts_[index].written = 0;
  changed_.notify_all();
}

void PrefixDigest::partWritten(size_t index, int64_t bytes) {
  std::lock_guard lock(mutex_);
  parts_[index].written = bytes;
  // Only the part being hashed can give the hashing thread work.
  if (index == current_) changed_.notify_all();
}

void PrefixDigest::partFinished(size_t index) {
  std::lock_guard lock(mutex_);
  parts_[index].written = parts_[index].length;
  parts_[index].finished = true;
  if (index == current_) changed_.notify_all();
}

std::string PrefixDigest::finish() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    if (failure_) std::rethrow_exception(failure_);
  }
  thread_.join();
  return hasher_.hexDigest();
}

bool PrefixDigest::hasWork() const {
  // Past the last part there is always one step left: leaving the loop.
  if (current_ == parts_.size()) return true;
  const Part& part = parts_[current_];
  return part.attempt != hashedAttempt_ || part.written > hashedInCurrent_ ||
         (part.finished && hashedInCurrent_ == part.length);
}

void PrefixDigest::run(std::stop_token stop) {
  auto buffer = std::make_unique<char[]>(kReadChunk);
  std::unique_lock lock(mutex_);
  try {
    for (;;) {
      // A stop request ends the thread here without setting done_.
      if (!changed_.wait(lock, stop, [this] { return hasWork(); })) return;
      if (current_ == parts_.size()) break;
      const Part& part = parts_[current_];
      if (part.attempt != hashedAttempt_) {
        // The part starts over: what was hashed of it no longer counts.
        hasher_ = atPartStart_;
        hashedInCurrent_ = 0;
        hashedAttempt_ = part.attempt;
        continue;
      }
      if (part.finished && hashedInCurrent_ == part.length) {
        atPartStart_ = hasher_;
        ++current_;
        hashedInCurrent_ = 0;
        // Taking the next part's present attempt means restarts that came before any of it was
        // hashed force no reset.
        hashedAttempt_ = current_ < parts_.size() ? parts_[current_].attempt : 0;
        continue;
      }
      const uint64_t offset = part.offset + static_cast<uint64_t>(hashedInCurrent_);
      // At most 1 MiB per read, taken with the lock released: 2.5 MiB written and none hashed
      // gives reads of 1, 1 and 0.5 MiB.
      const auto count = static_cast<size_t>(std::min(part.written - hashedInCurrent_, kReadChunk));
      const uint64_t attempt = part.attempt;
      lock.unlock();
      const size_t got = file_.readAt(offset, {buffer.get(), count});
      if (got != count) throw DownloaderError::chunkAssemblyFailed();  // the file was cut short
      // The hasher takes these bytes before the attempt is checked; if the part restarted
      // meanwhile, the next round's reset to atPartStart_ discards them.
      hasher_.update({buffer.get(), got});
      lock.lock();
      // Bytes read while the part started over may be a mix of two
      // attempts; the next round takes them back.
      if (parts_[current_].attempt == attempt) hashedInCurrent_ += static_cast<int64_t>(got);
    }
  } catch (...) {
    // readAt may have thrown while the lock was released.
    if (!lock.owns_lock()) lock.lock();
    failure_ = std::current_exception();
  }
  done_ = true;
  changed_.notify_all();
}

}  // namespace basalt
