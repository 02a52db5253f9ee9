#pragma once

#include <cstdint>
#include <stop_token>

#include "basalt/foundation/components_manifest.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/component_staging.h"
#include "basalt/wrapper/runtime_preparation.h"
#include "basalt/wrapper/wrapper_builder.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_programs.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// The first installation: the Mac checked, the runtime and the publisher's
// installer fetched, the wrapper built, and the installer started in it.
class FirstInstallation {
 public:
  // Free space that the first installation needs on the support root's volume.
  static constexpr int64_t minimumEnvironmentDiskSpaceGB = 5;

  FirstInstallation(WrapperContext& context, const SystemCheck& systemCheck, const ComponentStaging& staging,
                    const RuntimePreparation& runtime, WrapperPrograms& programs, WrapperBuilder& builder,
                    BuildRecovery& recovery)
      : context_(context),
        systemCheck_(systemCheck),
        staging_(staging),
        runtime_(runtime),
        programs_(programs),
        builder_(builder),
        recovery_(recovery) {}

  // The Mac's readiness as the launcher always asks for it: the wrapper's
  // minimum free space on the volume of the support root, where the wrapper
  // and the game go, and the system's Rosetta 2.
  SystemReport evaluateSystem() const;

  // Exclusive operation. With the wrapper built and the publisher's
  // installer already in drive_c it only refreshes the patches and
  // configuration and starts the installer again; otherwise it checks the
  // Mac by the same rule as the front ends' main action
  // (SystemReport::blockingIssue, then Rosetta 2), throwing
  // `unsupportedArchitecture`, `unsupportedOS`, `insufficientDiskSpace`
  // (only while there is no prefix) or `rosettaMissing`, fetches the
  // runtime archives and the installer in one batch, builds the wrapper,
  // copies the installer into drive_c (under a temporary name first) and
  // starts it. Throws `wrapperInUse` while a program of the wrapper runs
  // (Wine's own processes that linger after the last one are waited out
  // first, as WrapperPrograms::settledActivity does), and the errors of the
  // download, build and start.
  WrapperLaunchResult install(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                              const WrapperLogHandler& onLog, std::stop_token stop = {});

 private:
  WrapperContext& context_;
  const SystemCheck& systemCheck_;
  const ComponentStaging& staging_;
  const RuntimePreparation& runtime_;
  WrapperPrograms& programs_;
  WrapperBuilder& builder_;
  BuildRecovery& recovery_;
};

}  // namespace basalt
