// Component staging: the runtime archives and the installers, from the
// application's resources where a verified copy ships, else downloaded.

#include "basalt/wrapper/component_staging.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "basalt/support/sha256.h"
#include "basalt/support/text.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Progress weights when a descriptor has no size: they only weight the bar.
constexpr int64_t kTemplateEstimate = 94'000'000;
constexpr int64_t kEngineEstimate = 168'000'000;
constexpr int64_t kDxmtEstimate = 20'000'000;
constexpr int64_t kOtherFileEstimate = 20'000'000;

const std::string kRuntimeLabel = "Компоненты запуска";

int64_t atLeastOne(int64_t value) { return std::max<int64_t>(1, value); }

int64_t estimateFor(const ComponentDescriptor& descriptor, int64_t fallbackEstimate) {
  return atLeastOne(descriptor.sizeBytes.value_or(fallbackEstimate));
}

// A staged file's weight, by the installer it is when its size is unknown.
int64_t stagedFileEstimate(const StagingEntry& entry) {
  int64_t typical = kOtherFileEstimate;
  switch (entry.installer) {
    case StagedInstaller::dotNetFramework40:
      typical = 50'500'000;
      break;
    case StagedInstaller::dotNetFramework48:
      typical = 121'500'000;
      break;
    case StagedInstaller::modCatalog:
      typical = 90'300'000;
      break;
    case StagedInstaller::other:
      break;
  }
  return estimateFor(entry.descriptor, typical);
}

DownloadItem downloadItem(const ComponentDescriptor& descriptor, fs::path destination, int64_t estimatedBytes) {
  return DownloadItem{
      .url = descriptor.url,
      .mirrors = descriptor.mirrors,
      .destination = std::move(destination),
      .expectedSHA256 = descriptor.sha256,
      .estimatedBytes = estimatedBytes,
  };
}

// An entry whose destination already holds its file: one with a digest
// must match it; one whose digest is only white space is taken as it is.
bool isAlreadyStaged(const StagingEntry& entry) {
  if (entry.descriptor.sha256.empty()) return false;
  std::error_code error;
  if (!fs::exists(entry.destination, error)) return false;
  return text::trim(entry.descriptor.sha256).empty() ||
         fileExistsWithDigest(entry.destination, entry.descriptor.sha256);
}

void copyIntoPlace(const fs::path& copy, const fs::path& destination) {
  fs::create_directories(destination.parent_path());
  std::error_code ignored;
  fs::remove(destination, ignored);
  fs::copy_file(copy, destination);
}

}  // namespace

ComponentStaging::ComponentStaging(const WrapperContext& context, std::shared_ptr<const Downloader> downloader,
                                   std::optional<fs::path> bundledResourcesURL)
    : context_(context), downloader_(std::move(downloader)), bundledResourcesURL_(std::move(bundledResourcesURL)) {
  if (!downloader_) throw std::invalid_argument("component staging needs a downloader");
}

std::optional<fs::path> ComponentStaging::bundledFileURL(const ComponentDescriptor& descriptor) const {
  // A digest of white space verifies nothing either.
  if (text::trim(descriptor.sha256).empty() || !bundledResourcesURL_) return std::nullopt;
  fs::path candidate = *bundledResourcesURL_ / descriptor.file;
  if (fileExistsWithDigest(candidate, descriptor.sha256)) return candidate;
  return std::nullopt;
}

void ComponentStaging::downloadBatch(const std::vector<DownloadItem>& batch, const std::string& label,
                                     const WrapperStepHandler& onStep, std::stop_token stop) const {
  ProgressFunction progress;
  if (onStep) progress = [&onStep, label](double fraction) { onStep(WrapperStep::downloading(label, fraction)); };
  downloader_->downloadMany(batch, 3, progress, std::move(stop));
}

std::optional<RuntimeArchives> ComponentStaging::downloadRuntimeArchives(
    const ComponentsManifest& manifest, const std::optional<DownloadItem>& extraDownload,
    const std::optional<std::string>& extraDownloadName, const WrapperStepHandler& onStep,
    const WrapperLogHandler& onLog, std::stop_token stop) const {
  std::vector<DownloadItem> batch;
  auto locate = [&](const ComponentDescriptor& descriptor, int64_t estimate) {
    if (auto copy = bundledFileURL(descriptor)) return *copy;
    fs::path destination = context_.paths().supportRoot() / descriptor.file;
    batch.push_back(downloadItem(descriptor, destination, estimateFor(descriptor, estimate)));
    return destination;
  };
  std::optional<RuntimeArchives> archives;
  if (context_.wine().isWrapperEngine()) {
    archives.emplace();
    archives->templateArchive = locate(manifest.templateArchive, kTemplateEstimate);
    archives->engine = locate(manifest.engine, kEngineEstimate);
    if (manifest.dxmt) archives->dxmt = locate(*manifest.dxmt, kDxmtEstimate);
  }
  if (extraDownload) batch.push_back(*extraDownload);
  if (batch.empty()) return archives;

  const std::string& label = extraDownloadName ? *extraDownloadName : kRuntimeLabel;
  if (onLog) onLog("Скачивание: " + label + "...");
  if (onStep) onStep(WrapperStep::downloading(label, 0));
  downloadBatch(batch, label, onStep, std::move(stop));
  return archives;
}

void ComponentStaging::stageOrDownloadComponents(const std::vector<StagingEntry>& entries, const std::string& label,
                                                 const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                                 std::stop_token stop) const {
  std::vector<DownloadItem> batch;
  std::vector<const StagingEntry*> queued;
  for (const auto& entry : entries) {
    if (isAlreadyStaged(entry)) continue;
    if (auto copy = bundledFileURL(entry.descriptor)) {
      copyIntoPlace(*copy, entry.destination);
      continue;
    }
    DownloadItem item = downloadItem(entry.descriptor, entry.destination, stagedFileEstimate(entry));
    item.finalUrlRule = entry.finalUrlRule;
    batch.push_back(std::move(item));
    queued.push_back(&entry);
  }
  if (batch.empty()) return;

  if (onLog) onLog("Скачивание: " + label + "...");
  if (onStep) onStep(WrapperStep::downloading(label, 0));
  try {
    downloadBatch(batch, label, onStep, stop);
    return;
  } catch (const std::exception&) {
    if (stop.stop_requested()) throw;
    const std::exception_ptr firstFailure = std::current_exception();
    // The retry: each entry's fallback where it names another URL. The
    // downloader stops a batch at its first failure, so the entries without
    // such a fallback that are still missing go along as they were;
    // otherwise a successful retry would leave them unfetched.
    std::vector<DownloadItem> retry;
    bool anyFallback = false;
    for (size_t i = 0; i < batch.size(); ++i) {
      const auto& fallback = queued[i]->fallback;
      if (fallback && fallback->url != batch[i].url) {
        int64_t estimate = fallback->sizeBytes ? atLeastOne(*fallback->sizeBytes) : batch[i].estimatedBytes;
        retry.push_back(downloadItem(*fallback, batch[i].destination, estimate));
        anyFallback = true;
      } else {
        std::error_code error;
        if (!fs::exists(batch[i].destination, error)) retry.push_back(batch[i]);
      }
    }
    if (!anyFallback) throw;
    // The retry's failure is reported with the first batch's as its cause.
    try {
      downloadBatch(retry, label, onStep, std::move(stop));
    } catch (const DownloaderError& error) {
      throwWithCause(error, firstFailure);
    } catch (const NetworkError& error) {
      throwWithCause(error, firstFailure);
    } catch (const fs::filesystem_error& error) {
      throwWithCause(error, firstFailure);
    }
  }
}

}  // namespace basalt
