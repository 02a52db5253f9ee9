#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "basalt/foundation/components_manifest.h"
#include "basalt/wrapper/build_recovery.h"
#include "basalt/wrapper/component_staging.h"
#include "basalt/wrapper/runtime_preparation.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_programs.h"
#include "basalt/wrapper/wrapper_queries.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// The publisher's mod catalog in the wrapper and the .NET environment it
// needs, put into the prefix by the framework's own installers under the
// Windows versions they need.
class ModCatalog {
 public:
  ModCatalog(WrapperContext& context, const WrapperQueries& queries, const ComponentStaging& staging,
             const RuntimePreparation& runtime, WrapperPrograms& programs, BuildRecovery& recovery)
      : context_(context),
        queries_(queries),
        staging_(staging),
        runtime_(runtime),
        programs_(programs),
        recovery_(recovery) {}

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

 private:
  WrapperContext& context_;
  const WrapperQueries& queries_;
  const ComponentStaging& staging_;
  const RuntimePreparation& runtime_;
  WrapperPrograms& programs_;
  BuildRecovery& recovery_;
};

}  // namespace basalt
