#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/components_manifest.h"
#include "basalt/host/process.h"
#include "basalt/wrapper/build_recovery.h"
#include "basalt/wrapper/runtime_preparation.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// One look at what runs in the wrapper: a single process listing and whether
// the program started last still runs. A decision that asks several
// questions in a row ("is the catalog open? is anything else running?")
// answers them all from one look.
class WrapperActivity {
 public:
  WrapperActivity(const ProcessMonitor& monitor, std::optional<std::vector<int32_t>> pids, bool launchedProgramRuns)
      : monitor_(&monitor), pids_(std::move(pids)), launchedProgramRuns_(launchedProgramRuns) {}

  // The wrapper's processes; nullopt when the listing failed.
  const std::optional<std::vector<int32_t>>& pids() const { return pids_; }
  // Whether one of the listed processes runs the Windows program `name`;
  // false when the listing failed.
  bool runs(std::string_view name) const { return pids_ && monitor_->isRunning(name, *pids_); }
  // The gate before the wrapper is changed or started: something of the
  // wrapper runs, or that cannot be told.
  bool mayBeBusy() const { return launchedProgramRuns_ || !pids_ || !pids_->empty(); }
  // Whether what runs may be only Wine's own (its server and services),
  // which stays a few seconds after the last program of the user's has
  // ended: each process is one of those, or one whose program cannot be
  // named at this moment (most often one that has just ended).
  bool onlyWineItself() const;

 private:
  const ProcessMonitor* monitor_;
  std::optional<std::vector<int32_t>> pids_;
  bool launchedProgramRuns_;
};

// Starting the wrapper's programs: every start goes through here, so that
// each is started the same way and the last one is remembered; and "Play",
// the start of the publisher's launcher.
class WrapperPrograms {
 public:
  WrapperPrograms(WrapperContext& context, const RuntimePreparation& runtime, BuildRecovery& recovery)
      : context_(context), runtime_(runtime), recovery_(recovery) {}

  // A fresh look at what runs in the wrapper.
  WrapperActivity activity() const;
  // A look for a decision the user has just asked for: while only Wine's
  // own processes linger after the last program (for at most the timing's
  // wineLingerWait), it waits for them to end rather than count them, since
  // the operations then edit the prefix's registry files, which a running
  // Wine server writes over as it ends.
  WrapperActivity settledActivity(std::stop_token stop = {}) const;
  // activity().mayBeBusy(): the gate before the wrapper is changed or started.
  bool mayBeBusy() const { return activity().mayBeBusy(); }

  // Exclusive operation: "Play". Finds the publisher's launcher in drive_c
  // (`clientExecutableNotFound`), answers `alreadyRunning` when it or the
  // game runs, refuses with `wrapperInUse` when anything else of the wrapper
  // runs, restores the prefix's Windows version, applies the runtime
  // patches, points the wrapper at the launcher and starts it; a start that
  // is `requested` writes the installation marker.
  WrapperLaunchResult launchClient(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                   const WrapperLogHandler& onLog, std::stop_token stop = {});

  // Starts the wrapper's program (configured beforehand in its Info.plist)
  // as a program of the user's: it outlives the launcher. Then looks for
  // `expectedExecutable`, or the program `handsOverTo` that an installer
  // starts as it finishes, among the wrapper's processes after every poll
  // interval until the time limit: `requested` when seen running past its
  // start (ProcessMonitor::hasStarted), `starting` when the wrapper still
  // runs at the limit. Throws `wrapperInUse` when anything of the wrapper already runs
  // by `before` (a look the caller has just taken and judged), or by a look
  // of its own without it; `closedDuringLaunch` when everything of it ended,
  // the system's error when it cannot start, and OperationCancelled on a
  // stop request, leaving the program running.
  WrapperLaunchResult startWrapper(std::string_view expectedExecutable, const std::optional<std::string>& overrides,
                                   std::stop_token stop = {}, std::optional<std::string_view> handsOverTo = {});
  WrapperLaunchResult startWrapper(std::string_view expectedExecutable, const std::optional<std::string>& overrides,
                                   std::stop_token stop, const WrapperActivity& before,
                                   std::optional<std::string_view> handsOverTo = {});

  // Starts the wrapper's configured program with `overrides` and returns it
  // without waiting; the caller judged the gate. Throws the system's error
  // when it cannot start.
  UserProgram startProgram(const std::optional<std::string>& overrides);

  // The start of the wrapper's configured program as every program of the
  // wrapper is started (WineRuntime::programStart), with WINEDLLOVERRIDES
  // when given.
  ProcessSpec wrapperProcess(const std::optional<std::string>& overrides) const;

 private:
  WrapperContext& context_;
  const RuntimePreparation& runtime_;
  BuildRecovery& recovery_;
  // The last program started in the wrapper; replaced by the next start,
  // never stopped by the launcher.
  std::optional<UserProgram> launched_;
};

}  // namespace basalt
