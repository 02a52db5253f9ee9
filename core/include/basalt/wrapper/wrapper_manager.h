#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/download/downloader.h"
#include "basalt/foundation/app_paths.h"
#include "basalt/foundation/components_manifest.h"
#include "basalt/game/game_installation.h"
#include "basalt/host/host_tools.h"
#include "basalt/host/process.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

class StagingRoot;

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
};

// Where the runtime archives are: in the application's resources or in the
// support root.
struct RuntimeArchives {
  std::filesystem::path templateArchive;
  std::filesystem::path engine;
  std::optional<std::filesystem::path> dxmt;
  bool operator==(const RuntimeArchives&) const = default;
};

// How long the manager waits for programs of the wrapper and how often it
// looks; the product's values by default, shorter ones in tests.
struct WrapperTiming {
  // A started program must show within this limit, looked for at this pace.
  std::chrono::milliseconds launchTimeLimit{45'000};
  std::chrono::milliseconds launchPollInterval{650};
  // Wine's server outlives prefix creation for a few seconds.
  std::chrono::milliseconds prefixServerWait{20'000};
  std::chrono::milliseconds prefixServerPoll{100};
  // A .NET installer must finish within this limit, looked at this often.
  std::chrono::milliseconds frameworkInstallerTimeLimit{30 * 60 * 1000};
  std::chrono::milliseconds frameworkInstallerPoll{2'000};
};

// The one object that builds, inspects and runs the Wine wrapper below the
// support root. Its operations are synchronous; the caller picks the thread
// and runs them one at a time. The exclusive operations (install, rebuild,
// client launch, mod catalog launch) hold an ExclusiveOperation on
// `operationInProgress_`, so a second one fails at once with `wrapperInUse`
// even while the first waits for a download or a process.
class WrapperManager {
 public:
  // Free space that the first installation needs on the home volume.
  static constexpr int64_t minimumEnvironmentDiskSpaceGB = 5;

  // `hostResolverURL` is the host-fix library that the runtime patches copy
  // into the engine (none: the patches fail with `missingHostResolver`);
  // `bundledResourcesURL` is where shipped copies of components are looked
  // for; `tools` names the command-line tools that the operations run.
  WrapperManager(AppPaths paths, std::shared_ptr<const Downloader> downloader, ProcessMonitor processMonitor,
                 SystemCheck systemCheck, std::optional<std::filesystem::path> hostResolverURL,
                 std::optional<std::filesystem::path> bundledResourcesURL, HostTools tools, WrapperTiming timing = {});

  WrapperManager(const WrapperManager&) = delete;
  WrapperManager& operator=(const WrapperManager&) = delete;

  const AppPaths& paths() const { return paths_; }
  const Downloader& downloader() const { return *downloader_; }
  const ProcessMonitor& processMonitor() const { return processMonitor_; }
  const SystemCheck& systemCheck() const { return systemCheck_; }
  // The Mac's readiness as the launcher always asks for it: the wrapper's
  // minimum free space on the volume of the support root, where the wrapper
  // and the game go, and the system's Rosetta 2.
  SystemReport evaluateSystem() const;
  const std::optional<std::filesystem::path>& hostResolverURL() const { return hostResolverURL_; }
  const std::optional<std::filesystem::path>& bundledResourcesURL() const { return bundledResourcesURL_; }
  const HostTools& tools() const { return tools_; }
  // True while one of the exclusive operations runs.
  bool operationInProgress() const { return operationInProgress_.load(); }

  // --- State queries (wrapper_manager_queries.cpp) ---
  // Read-only answers from the file system and the process list, safe on
  // any thread at any time, also while an operation runs. They never throw:
  // what cannot be read gives the less-installed answer.

  // `notInstalled` without a drive_c folder, `wrapperReadyNeedsClient`
  // while the publisher's launcher (`executableSearchName`) is not found
  // inside it (links resolved: one that a link puts outside counts as not
  // found), else `ready` with its path below drive_c.
  WrapperInstallState inspectState(const ComponentsManifest& manifest) const;
  // The game the publisher's launcher registered, else the one at the
  // manifest's log location; nullopt when there is none.
  std::optional<GameInstallation> gameInstallation(const ComponentsManifest& manifest) const;
  // How far the mod catalog is, first match wins: no game, an installer
  // running, no .NET or host drive, no catalog, installed.
  MostAvailability inspectMost(const ComponentsManifest& manifest) const;
  // The same with the game already looked up by `gameInstallation`, so
  // that a caller asking for both walks the prefix once.
  MostAvailability inspectMost(const ComponentsManifest& manifest, const std::optional<GameInstallation>& game) const;
  // The Windows path ("C:\...") of `game`'s directory, when it is inside
  // drive_c and the mod catalog's active client points at another folder
  // or at none that exists there; nullopt otherwise, also when the catalog
  // has no active client.
  std::optional<std::string> mismatchedMostGame(const GameInstallation& game) const;
  // The installed "Tanki.Most.exe", a file inside drive_c (links
  // resolved): in its two default places, then in the directories
  // registered for it.
  std::optional<std::filesystem::path> findMostExecutable() const;
  // Whether one of `pids` runs the file of the manifest's mod catalog or
  // .NET installers, compared by last path piece ignoring case.
  bool mostInstallerIsRunning(const ComponentsManifest& manifest, const std::vector<int32_t>& pids) const;

  // --- Installation and launches (wrapper_manager_launch.cpp) ---

  // Exclusive operation: the first installation. With the wrapper built and
  // the publisher's installer already in drive_c it only refreshes the
  // patches and configuration and starts the installer again; otherwise it
  // checks the Mac (the free space on the support root's volume), fetches
  // the runtime archives and the installer in one batch, builds the wrapper,
  // copies the installer into drive_c (under a temporary name first) and
  // starts it. Throws `wrapperInUse`, the Mac's failures
  // (`unsupportedArchitecture`, `insufficientDiskSpace`, `rosettaMissing`),
  // and the errors of the download, build and start.
  WrapperLaunchResult install(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                              const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Exclusive operation: "Play". Finds the publisher's launcher in drive_c
  // (`clientExecutableNotFound`), answers `alreadyRunning` when it or the
  // game runs, refuses with `wrapperInUse` when anything else of the wrapper
  // runs, restores the prefix's Windows version, applies the runtime
  // patches, points the wrapper at the launcher and starts it; a start that
  // is `requested` writes the installation marker.
  WrapperLaunchResult launchClient(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                   const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Starts the wrapper's program (configured beforehand in its Info.plist)
  // as a program of the user's: it outlives the manager and the launcher.
  // Then looks for `expectedExecutable` (or what that installer hands over
  // to) among the wrapper's processes after every poll interval until the
  // time limit: `requested` when seen, `starting` when the wrapper still
  // runs at the limit. Throws `wrapperInUse` when anything of the wrapper
  // already runs (or the process list cannot be read), `closedDuringLaunch`
  // when everything of it ended, the system's error when it cannot start,
  // and OperationCancelled on a stop request, leaving the program running.
  WrapperLaunchResult startWrapper(std::string_view expectedExecutable, const std::optional<std::string>& overrides,
                                   std::stop_token stop = {});

  // --- The mod catalog and its .NET environment (wrapper_manager_most.cpp) ---

  // Exclusive operation: opens the publisher's mod catalog, installing on
  // the way what it lacks (.NET, then the catalog's installer, the newest
  // build the publisher names with the manifest's as fallback). Answers
  // `alreadyRunning` while the catalog or one of its installers runs.
  WrapperLaunchResult launchMost(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                 const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Within an operation of the caller: installs .NET 4.0 (when its runtime
  // is missing) and 4.8 into the prefix, each under the Windows version its
  // installer needs, staging the catalog's installer (`prefetchedMost`, or
  // the manifest's) in the same batch; restores the prefix's own Windows
  // version afterwards. Throws `mostUnavailable` when .NET is still missing.
  void prepareMostEnvironment(const ComponentsManifest& manifest,
                              const std::optional<ComponentDescriptor>& prefetchedMost,
                              const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                              std::stop_token stop = {});

  // Runs the .NET installer `fileName` (directly in drive_c) with `flags`
  // and waits until nothing of the wrapper runs: returns when it succeeded
  // (status 0, or 3010 / 1641: success with a restart asked for), throws
  // `mostUnavailable` for any other status and `launchTimeout` when it
  // still runs at the limit.
  void runFrameworkInstaller(const std::string& fileName, const std::string& flags, std::stop_token stop = {});

  // --- Wrapper build (wrapper_manager_build.cpp, wrapper_manager_recovery.cpp) ---

  // Assembles a wrapper from the template, engine and optional DXMT
  // archives in a new staging root below `runtimeDir`, with the runtime
  // patches applied, the configuration written (`programRelativePath`, when
  // given) and an ad hoc signature; then swaps it in place of the live
  // wrapper, carrying the user's prefix over by a rename, or creating a new
  // prefix when there was none. Before the swap the live wrapper is never
  // touched and every failure removes the staging root; a failure during
  // the swap puts the old wrapper back. When putting it back fails too, the
  // staging root stays as the user's backup, the log names it, and the
  // error of the failed restore step is thrown. Staging roots left by
  // interrupted builds are recovered first. A stop request is honoured
  // between the steps before the swap (OperationCancelled), never during it.
  // Runs inside an exclusive operation of the caller; throws
  // `wrapperInUse` when a program of the wrapper runs at the swap, and the
  // errors of the steps.
  void buildWrapperBundle(const std::filesystem::path& templateArchive, const std::filesystem::path& engineArchive,
                          const std::optional<std::filesystem::path>& dxmtArchive,
                          const std::optional<std::string>& programRelativePath, const WrapperStepHandler& onStep,
                          const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Exclusive operation: fetches or takes the runtime archives and rebuilds
  // the wrapper around the existing prefix, keeping the publisher's
  // launcher as its configured program. Throws `wrapperInUse` while a
  // program of the wrapper runs, and the errors of the download and build.
  void rebuildWrapperPreservingPrefix(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                      const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Puts back what builds that died in the middle of a swap left in
  // staging roots: the old wrapper with the user's prefix, where the live
  // place lacks it, logging one line naming what was restored. Staging
  // roots that hold nothing of the user's are removed; one that holds a
  // prefix it cannot put back stays, and the log names it. Called when the
  // launcher starts; false, doing nothing, while another operation (in this
  // or another launcher process) works on the wrapper. Never throws.
  bool recoverInterruptedBuilds(const WrapperLogHandler& onLog);

  // Called with the name of each step of the build just before it runs:
  // "unpack-template", "unpack-engine", "install-dxmt",
  // "prepare-compatibility", "copy-launcher", "configure", "sign", then the
  // swap's "move-old-aside", "move-new-in", "restore-old",
  // "remove-template-prefix", "move-saved-prefix", "create-prefix",
  // "set-borderless", "roll-back", "remove-staging", and "discard-staging"
  // before a failed build's staging root is removed. Empty in the product;
  // tests use it to make a step fail for real or to stop the process at a
  // chosen point.
  using BuildCheckpointHook = std::function<void(std::string_view point)>;
  void setBuildCheckpointHook(BuildCheckpointHook hook);

  // --- Component staging (wrapper_manager_staging.cpp) ---

  // A verified copy of the component in the application's resources
  // (resources + the descriptor's file name), or nullopt: without resources,
  // without a digest to verify it by, or when it is missing or differs.
  std::optional<std::filesystem::path> bundledFileURL(const ComponentDescriptor& descriptor) const;

  // Makes the template, engine and (when the manifest names it) DXMT
  // archives available: a verified copy in the resources is used where it
  // is; everything else is fetched into the support root in one batch, at
  // most three files at a time, together with `extraDownload`. The batch is
  // reported as "Скачивание: <label>..." and `downloading` steps, labelled
  // `extraDownloadName` or "Компоненты запуска"; nothing is reported when
  // nothing needs fetching. Throws the downloader's errors.
  RuntimeArchives downloadRuntimeArchives(const ComponentsManifest& manifest,
                                          const std::optional<DownloadItem>& extraDownload,
                                          const std::optional<std::string>& extraDownloadName,
                                          const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                          std::stop_token stop = {}) const;

  // Puts every entry's file at its destination: one that is there and
  // verified stays, a verified copy in the resources is copied, the rest
  // are fetched in one batch (at most three at a time). When that batch
  // fails and some entries have a fallback with another URL, one more batch
  // fetches those fallbacks (and the entries without one that are still
  // missing); its outcome is the outcome. Throws the downloader's or the
  // file system's errors.
  void stageOrDownloadComponents(const std::vector<StagingEntry>& entries, const std::string& label,
                                 const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                 std::stop_token stop = {}) const;

  // --- Process and file tools (wrapper_manager_tools.cpp; they use no state of the manager) ---

  // Runs a tool to its end with both output streams drained concurrently
  // and returns its standard output (empty when it is not valid UTF-8). A
  // non-zero status throws `commandFailed` with the executable path and the
  // trimmed error output; a tool that cannot start throws std::system_error.
  static std::string runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
  // The same for a child with its own environment and working directory
  // (its output modes are always captured).
  static std::string runProcess(const ProcessSpec& spec);

  // Replaces any signature of an executable, library or bundle by an ad hoc
  // one, then verifies it. Throws like runProcess; no verification after a
  // failed signing.
  void signAdHoc(const std::filesystem::path& item) const;

  // The first application bundle (extension exactly "app") among the
  // directory's own entries, else the first one anywhere below it.
  static std::optional<std::filesystem::path> findFirstAppBundle(const std::filesystem::path& directory);

  // The first entry anywhere below `root`, hidden ones included, whose name
  // is exactly `name`, whatever kind of entry it is.
  static std::optional<std::filesystem::path> findSubdirectory(std::string_view name,
                                                               const std::filesystem::path& root);

  // The publisher's launcher's default places first ("Program Files", then
  // "Program Files (x86)", + "/Lesta/GameCenter/" + name); otherwise the
  // first regular file below `root` whose name equals `name` ignoring case,
  // not looking into hidden entries.
  static std::optional<std::filesystem::path> findExecutable(std::string_view name, const std::filesystem::path& root);

  // Copies every entry of `source` into the existing `destination`,
  // replacing entries of the same name and leaving the others alone. Stops
  // at the first failure with the file system's error; no roll-back.
  static void copyDirectoryContents(const std::filesystem::path& source, const std::filesystem::path& destination);

  // --- Wrapper configuration (wrapper_manager_configuration.cpp) and runtime
  //     patches (wrapper_manager_compatibility.cpp) ---

  // Writes the wrapper's launch keys (display name, program flags, Wine
  // settings, and the program path when given) into the Info.plist of
  // `paths`, read in either property-list format and written back as XML,
  // atomically and only when a value changes. Other keys stay. Throws the
  // file system's errors, PropertyListError, or `invalidArchiveLayout` when
  // the top level is not a dictionary.
  static void configureWrapperPlist(const AppPaths& paths, const std::optional<std::string>& programRelativePath,
                                    const std::string& programFlags);

  // Unpacks a DXMT archive and copies its "x86_64-unix", "x86_64-windows"
  // and (if present) "i386-windows" directories, found anywhere in it, into
  // `dxmtDir` of `paths`; signs "winemetal.so" ad hoc, ignoring a failure.
  // The unpacking directory is removed however the install ends.
  void installDXMT(const std::filesystem::path& archive, const AppPaths& paths) const;

  // The one entry point of the runtime patches: fails with
  // `missingHostResolver` before touching anything when the host-fix library
  // is missing; then installs the Wine compatibility, the built-in DXMT
  // patch when asked, and the borderless window mode, logging a line for
  // each that changed something. The first failure ends it.
  void prepareCompatibility(const AppPaths& paths, bool patchBuiltinDXMT, const WrapperLogHandler& onLog) const;

 private:
  // A run of the wrapper's "Sikarugir" as every program of the wrapper is
  // started: WINEPREFIX set to the prefix, WINEDLLOVERRIDES when given, the
  // support root as working directory.
  ProcessSpec wrapperProcess(std::vector<std::string> arguments, const std::optional<std::string>& overrides) const;
  // True while the last started program runs, while any process of the
  // wrapper runs, or when the process list cannot be read: the gate before
  // the wrapper is changed or started.
  bool wrapperMayBeBusy() const;
  // True while the program this manager started last runs.
  bool launchedProgramRuns() const;
  void recoverStagingRoots(const WrapperLogHandler& onLog) const;
  void reachBuildCheckpoint(std::string_view point) const;
  // The build's steps before the swap, in the staging root: unpacking,
  // engine, DXMT, runtime patches, launcher copy, configuration, signing.
  void assembleInStaging(const StagingRoot& staging, const RuntimeArchives& archives,
                         const std::optional<std::string>& programRelativePath, const WrapperStepHandler& onStep,
                         const WrapperLogHandler& onLog, const std::stop_token& stop) const;
  // "Sikarugir WSS-wineprefixcreate" in the live wrapper, started as every
  // program of the wrapper is (WINEPREFIX set, the support root as working
  // directory); then waits, for a limited time, for Wine's server to go, and
  // prepares the host drive.
  void createPrefixAndWaitForServer() const;

  void downloadBatch(const std::vector<DownloadItem>& batch, const std::string& label, const WrapperStepHandler& onStep,
                     std::stop_token stop) const;

  AppPaths paths_;
  std::shared_ptr<const Downloader> downloader_;
  ProcessMonitor processMonitor_;
  SystemCheck systemCheck_;
  std::optional<std::filesystem::path> hostResolverURL_;
  std::optional<std::filesystem::path> bundledResourcesURL_;
  std::atomic<bool> operationInProgress_{false};
  HostTools tools_;
  WrapperTiming timing_;
  // The last program started in the wrapper; replaced by the next start,
  // never stopped by the manager.
  std::optional<UserProgram> launchedWrapper_;
  BuildCheckpointHook buildCheckpointHook_;
};

}  // namespace basalt
