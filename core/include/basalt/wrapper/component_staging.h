#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "basalt/download/downloader.h"
#include "basalt/foundation/components_manifest.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// Which of the mod catalog's installers a staged file is. Its download is
// weighed by a typical size of that installer when the manifest gives none;
// the manifest's file names vary between releases, so the weight follows
// the role and not the name.
enum class StagedInstaller { other, dotNetFramework40, dotNetFramework48, modCatalog };

// One file that component staging puts in place.
struct StagingEntry {
  ComponentDescriptor descriptor;
  std::filesystem::path destination;
  // Fetched instead when the batch that fetches `descriptor` fails.
  std::optional<ComponentDescriptor> fallback;
  StagedInstaller installer = StagedInstaller::other;
  // Where `descriptor`'s download may come from after every redirect; empty:
  // anywhere (its digest vouches for it).
  UrlRule finalUrlRule;
};

// Where the runtime archives are: in the application's resources or in the
// support root.
struct RuntimeArchives {
  std::filesystem::path templateArchive;
  std::filesystem::path engine;
  std::optional<std::filesystem::path> dxmt;
  bool operator==(const RuntimeArchives&) const = default;
};

// Puts the components of the wrapper and of the publisher's programs in
// place: a verified copy shipped in the application's resources where there
// is one, otherwise a download, at most three files at a time. Keeps no
// state of its own; safe to use from one operation at a time.
class ComponentStaging {
 public:
  // `bundledResourcesURL` is where shipped copies of components are looked for.
  ComponentStaging(const WrapperContext& context, std::shared_ptr<const Downloader> downloader,
                   std::optional<std::filesystem::path> bundledResourcesURL);

  const Downloader& downloader() const { return *downloader_; }
  const std::optional<std::filesystem::path>& bundledResourcesURL() const { return bundledResourcesURL_; }

  // A verified copy of the component in the application's resources
  // (resources + the descriptor's file name), or nullopt: without resources,
  // without a digest to verify it by, or when it is missing or differs.
  std::optional<std::filesystem::path> bundledFileURL(const ComponentDescriptor& descriptor) const;

  // Makes the template, engine and (when the manifest names it) DXMT
  // archives available, for a Wine runtime that is the wrapper's own engine
  // (else nullopt: the machine's Wine needs none, and only `extraDownload`
  // is fetched): a verified copy in the resources is used where it
  // is; everything else is fetched into the support root in one batch,
  // together with `extraDownload`. The batch is reported as
  // "Скачивание: <label>..." and `downloading` steps, labelled
  // `extraDownloadName` or "Компоненты запуска"; nothing is reported when
  // nothing needs fetching. Throws the downloader's errors.
  std::optional<RuntimeArchives> downloadRuntimeArchives(const ComponentsManifest& manifest,
                                                         const std::optional<DownloadItem>& extraDownload,
                                                         const std::optional<std::string>& extraDownloadName,
                                                         const WrapperStepHandler& onStep,
                                                         const WrapperLogHandler& onLog,
                                                         std::stop_token stop = {}) const;

  // Puts every entry's file at its destination: one that is there and
  // verified stays, a verified copy in the resources is copied, the rest
  // are fetched in one batch. When that batch fails and some entries have a
  // fallback with another URL, one more batch fetches those fallbacks (and
  // the entries without one that are still missing); its outcome is the
  // outcome. Throws the downloader's or the file system's errors.
  void stageOrDownloadComponents(const std::vector<StagingEntry>& entries, const std::string& label,
                                 const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                 std::stop_token stop = {}) const;

 private:
  void downloadBatch(const std::vector<DownloadItem>& batch, const std::string& label, const WrapperStepHandler& onStep,
                     std::stop_token stop) const;

  const WrapperContext& context_;
  std::shared_ptr<const Downloader> downloader_;
  std::optional<std::filesystem::path> bundledResourcesURL_;
};

}  // namespace basalt
