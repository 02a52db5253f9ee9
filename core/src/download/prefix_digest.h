#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basalt/support/sha256.h"
#include "parts_file.h"

namespace basalt {

// The SHA-256 of a file whose consecutive parts are written into a parts file
// at the same time, computed while they arrive: a thread of its own hashes
// the longest written prefix of the file, reading it back from the parts
// file, so that once the last part is in only what lies beyond the first
// part's end is left to hash. A part that starts over (a new attempt) takes
// the computation back to that part's start, so the digest always covers
// exactly the bytes that end up in the file.
class PrefixDigest {
 public:
  // `partLengths`: the lengths of the parts in file order, the first at
  // offset 0. The file must outlive this object.
  PrefixDigest(const PartsFile& file, std::vector<int64_t> partLengths);
  PrefixDigest(const PrefixDigest&) = delete;
  PrefixDigest& operator=(const PrefixDigest&) = delete;

  // A new attempt at part `index` begins: its bytes so far no longer count.
  void restartPart(size_t index);
  // The first `bytes` bytes of part `index` are in the file.
  void partWritten(size_t index, int64_t bytes);
  // Part `index` is whole and will not change any more.
  void partFinished(size_t index);

  // Waits until every part is finished and hashed; the digest as 64
  // lower-case hexadecimal digits. Throws what reading the file threw.
  std::string finish();

 private:
  struct Part {
    uint64_t offset = 0;
    int64_t length = 0;
    int64_t written = 0;
    bool finished = false;
    uint64_t attempt = 0;
  };

  void run(std::stop_token stop);
  // Under the lock: whether the hashing thread can make a step.
  bool hasWork() const;

  const PartsFile& file_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Part> parts_;
  // Owned by the hashing thread; `atPartStart_` is the computation as it was
  // at the start of `current_`, for an attempt that starts over.
  Sha256 hasher_;
  Sha256 atPartStart_;
  size_t current_ = 0;
  int64_t hashedInCurrent_ = 0;
  uint64_t hashedAttempt_ = 0;
  bool done_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;
};

}  // namespace basalt
