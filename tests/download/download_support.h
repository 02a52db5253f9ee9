#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/download/downloader.h"
#include "basalt/download/progress_tracker.h"
#include "basalt/host/process.h"

namespace download_test {

// Deterministic bytes that differ at every offset, so that parts joined in
// the wrong order or taken from the wrong offset change the digest.
std::string patternBytes(size_t size, uint64_t seed = 1);
std::shared_ptr<const std::string> sharedPattern(size_t size, uint64_t seed = 1);

// SHA-256 computed independently of the code under test (OpenSSL one-shot).
std::string sha256Of(std::string_view bytes);

// Collects the fractions a progress function receives, from any thread.
class ProgressLog {
 public:
  basalt::ProgressFunction function();
  std::vector<double> values() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<double> values;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Whether the record in a ranged download's parts directory lists the byte
// range [start, end] as finished; false when there is no readable record.
bool recordsFinishedPart(const std::filesystem::path& partsDirectory, int64_t start, int64_t end);

// Non-decreasing, within [0, 1], ending in exactly one 1.0.
void expectCompletedProgress(const std::vector<double>& values);

// A separate process that downloads `url` to `destination`, checked against
// `digest`, so that a test can kill it in the middle of a download.
basalt::ProcessSpec downloadChild(const std::string& url, const std::filesystem::path& destination,
                                  const std::string& digest, int64_t concurrency, int64_t minRangeSizeBytes);

// A downloader that waits only briefly between attempts at a part, for tests
// that go through retries without sleeping the product's 1.5 s each time.
basalt::Downloader quickRetries(int64_t concurrency, int64_t minRangeSizeBytes);

}  // namespace download_test
