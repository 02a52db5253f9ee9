#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>

#include "basalt/foundation/components_manifest.h"
#include "basalt/launcher/launcher.h"
#include "progress_console.h"

namespace treadbox::cli {

// How a command gets the launcher's environment for a support root (none:
// the default one): the running process's in the product, another machine
// in the CLI's test bed.
using EnvironmentFactory = std::function<basalt::LauncherEnvironment(std::optional<std::filesystem::path>)>;

// What every command on the wrapper gets from the command line.
struct CommandOptions {
  // The launcher's data folder; none: the default one.
  std::optional<std::filesystem::path> supportRoot;
  // Requested by Ctrl-C or SIGTERM.
  std::stop_token stop;
  EnvironmentFactory environment = basalt::LauncherEnvironment::platform;
};

// A built launcher with its manifest, handed to a command's body. Status
// lines go to `out` (through `console` while an operation runs).
struct WrapperSession {
  basalt::Launcher& launcher;
  const basalt::ComponentsManifest& manifest;
  ProgressConsole& console;
  std::ostream& out;
  std::stop_token stop;

  basalt::WrapperManager& wrapperManager() { return launcher.wrapperManager(); }
  // The callbacks of a wrapper operation, both writing through `console`.
  basalt::WrapperStepHandler onStep();
  basalt::WrapperLogHandler onLog();
};

// Returns the command's exit status; may throw.
using WrapperCommandBody = std::function<int(WrapperSession&)>;

// Builds the launcher on the support root, puts back what interrupted
// wrapper builds left (its log lines go to standard output as they are),
// requires the manifest, then runs `body`. How it ends decides the exit
// status: the body's own; `exitCancelled` with a line on standard output
// for a stop request (saying that a started program keeps running when the
// stop came while the launcher waited for it); `exitFailure` with
// "<message> (код: <report code>)" on standard error for a failure, followed
// by the error's own words and the causes inside it where the message
// shown is a generic one, for support staff. Without a manifest: its
// message and why none loaded, `exitFailure`. Before it returns, it waits
// until the trash has removed what the command put there, unless a stop
// came.
int runWrapperCommand(const CommandOptions& options, const WrapperCommandBody& body);

}  // namespace treadbox::cli
