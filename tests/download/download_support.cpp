/*
 * Helpers shared by the download tests: reproducible byte patterns, an OpenSSL SHA-256 for
 * comparison, a progress recorder usable from any thread, a check on the parts record of a ranged
 * download, and builders for a downloading child process and for a downloader with short pauses
 * between retries.
 */
#include "download_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "testkit/temp_dir.h"

namespace download_test {

std::string patternBytes(size_t size, uint64_t seed) {
  std::string bytes(size, '\0');
  // The seed is mixed into the starting state so that different seeds give different streams.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  size_t offset = 0;
  while (offset < size) {
    // xorshift64: fast, and no 8-byte word repeats within any test file.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each step yields 8 bytes, copied in the host's byte order, and the last step copies only
    // what is left: 1003 bytes take 125 full words and 3 bytes.
    size_t take = std::min<size_t>(sizeof state, size - offset);
    std::memcpy(bytes.data() + offset, &state, take);
    offset += take;
  }
  return bytes;
}

bool recordsFinishedPart(const std::filesystem::path& partsDirectory, int64_t start, int64_t end) {
  try {
    const auto record = nlohmann::json::parse(testkit::readFile(partsDirectory / "origin.json"));
    // A record without "parts" counts as having no finished part, and a part lacking start or end
    // makes at() throw, which reads as false.
    const auto parts = record.value("parts", nlohmann::json::array());
    return std::any_of(parts.begin(), parts.end(),
                       [&](const nlohmann::json& part) { return part.at("start") == start && part.at("end") == end; });
  } catch (const std::exception&) {
    return false;  // no record (yet, or any more)
  }
}

std::shared_ptr<const std::string> sharedPattern(size_t size, uint64_t seed) {
  return std::make_shared<const std::string>(patternBytes(size, seed));
}

std::string sha256Of(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot digest; SHA-256 gives 32 bytes, printed as 64 lower-case hex characters.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

basalt::ProgressFunction ProgressLog::function() {
  // The function holds its own reference to the shared state, so it keeps working after the log is
  // gone, and every copy of the log sees the same values.
  return [shared = shared_](double fraction) {
    std::lock_guard lock(shared->mutex);
    shared->values.push_back(fraction);
  };
}

std::vector<double> ProgressLog::values() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->values;
}

void expectCompletedProgress(const std::vector<double>& values) {
  // ASSERT returns from this helper at once, so an empty list skips the remaining checks.
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), 1.0);
  EXPECT_EQ(std::count(values.begin(), values.end(), 1.0), 1) << "1.0 must arrive exactly once";
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_GE(values[i], 0.0);
    EXPECT_LE(values[i], 1.0);
    if (i > 0) {
      EXPECT_GE(values[i], values[i - 1]) << "progress went down at call " << i;
    }
  }
}

basalt::ProcessSpec downloadChild(const std::string& url, const std::filesystem::path& destination,
                                  const std::string& digest, int64_t concurrency, int64_t minRangeSizeBytes) {
  return basalt::ProcessSpec{
      .executable = DOWNLOAD_CHILD_PATH,
      .arguments = {url, destination.string(), digest, std::to_string(concurrency), std::to_string(minRangeSizeBytes)},
      .standardOutput = basalt::OutputMode::discard,
      .standardError = basalt::OutputMode::discard};
}

basalt::Downloader quickRetries(int64_t concurrency, int64_t minRangeSizeBytes) {
  return basalt::Downloader(basalt::HttpSession::shared(), concurrency, minRangeSizeBytes,
                            std::chrono::milliseconds(20));
}

}  // namespace download_test
