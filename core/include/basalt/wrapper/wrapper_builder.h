#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "basalt/foundation/components_manifest.h"
#include "basalt/wrapper/build_recovery.h"
#include "basalt/wrapper/component_staging.h"
#include "basalt/wrapper/runtime_preparation.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_programs.h"
#include "basalt/wrapper/wrapper_trash.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

class StagingRoot;

// The wrapper's build and rebuild: assembled in a staging root, then swapped
// in place of the live wrapper with the user's prefix carried over by
// renames, and rolled back when the swap fails. The swap leaves a journal
// in the staging root, which the start-up recovery reads after a crash.
class WrapperBuilder {
 public:
  WrapperBuilder(WrapperContext& context, const ComponentStaging& staging, const RuntimePreparation& runtime,
                 WrapperPrograms& programs, BuildRecovery& recovery, WrapperTrash& trash)
      : context_(context),
        staging_(staging),
        runtime_(runtime),
        programs_(programs),
        recovery_(recovery),
        trash_(trash) {}

  // Assembles a wrapper from the template, engine and optional DXMT
  // archives in a new staging root below `runtimeDir`, with the runtime
  // patches applied, the configuration written (`programRelativePath`, when
  // given) and an ad hoc signature; without archives (the machine's Wine),
  // the wrapper is only its folders and configuration; then swaps it in place of the live
  // wrapper, carrying the user's prefix over by a rename, or creating a new
  // prefix when there was none. Before the swap the live wrapper is never
  // touched and every failure removes the staging root; a failure during
  // the swap puts the old wrapper back. When putting it back fails too, the
  // staging root stays as the user's backup, the log names it, and the
  // error of the failed restore step is thrown. Staging roots left by
  // interrupted builds are recovered first. After a complete swap the
  // staging root, with the old wrapper but without the prefix, moves into
  // the trash, and the build returns while the trash removes it. A stop
  // request is honoured between the steps before the swap
  // (OperationCancelled), never during it.
  // Runs inside an exclusive operation of the caller; throws
  // `wrapperInUse` when a program of the wrapper runs at the swap, and the
  // errors of the steps.
  void buildWrapperBundle(const std::optional<RuntimeArchives>& archives,
                          const std::optional<std::string>& programRelativePath, const WrapperStepHandler& onStep,
                          const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Exclusive operation: fetches or takes the runtime archives and rebuilds
  // the wrapper around the existing prefix, keeping the publisher's
  // launcher as its configured program. Throws `wrapperInUse` while a
  // program of the wrapper runs (Wine's own processes that linger after the
  // last one are waited out first, as WrapperPrograms::settledActivity
  // does), and the errors of the download and build.
  void rebuildWrapperPreservingPrefix(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                      const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Called with the name of each step of the build just before it runs:
  // "unpack-template", "unpack-engine", "install-dxmt", "install-bridge",
  // "prepare-compatibility", "copy-launcher", "configure", "sign" (for the
  // machine's Wine: "configure", "install-bridge"), then the
  // swap's "move-old-aside", "move-new-in", "restore-old",
  // "remove-template-prefix", "move-saved-prefix", "create-prefix",
  // "set-borderless", "roll-back", then "trash-staging" before the staging
  // root of a complete swap moves into the trash, or "discard-staging"
  // before a failed build's staging root is removed. Empty in the product;
  // tests use it to make a step fail for real or to stop the process at a
  // chosen point.
  using BuildCheckpointHook = std::function<void(std::string_view point)>;
  void setBuildCheckpointHook(BuildCheckpointHook hook) { buildCheckpointHook_ = std::move(hook); }

 private:
  void reachBuildCheckpoint(std::string_view point) const;
  // The build's steps before the swap, in the staging root: unpacking,
  // engine, DXMT, NGX bridge, runtime patches, launcher copy,
  // configuration, signing.
  void assembleInStaging(const StagingRoot& staging, const RuntimeArchives& archives,
                         const std::optional<std::string>& programRelativePath, const WrapperStepHandler& onStep,
                         const WrapperLogHandler& onLog, const std::stop_token& stop) const;
  // The wrapper for the machine's Wine: its Info.plist with the
  // configuration and the NGX bridge; the prefix comes with the swap.
  void assembleForMachineWine(const StagingRoot& staging, const std::optional<std::string>& programRelativePath,
                              const WrapperLogHandler& onLog) const;
  // The Wine runtime's prefix creation in the live wrapper; then waits, for a limited time, for Wine's
  // server to go, and prepares the host drive.
  void createPrefixAndWaitForServer() const;

  WrapperContext& context_;
  const ComponentStaging& staging_;
  const RuntimePreparation& runtime_;
  WrapperPrograms& programs_;
  BuildRecovery& recovery_;
  WrapperTrash& trash_;
  BuildCheckpointHook buildCheckpointHook_;
};

}  // namespace basalt
