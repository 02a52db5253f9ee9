/*
 * Gathers a SystemReport of the runtime, architecture, OS version, free disk space and Rosetta or
 * Wine state, picks from it the first issue that stands in the way, and installs Rosetta 2 through
 * an osascript call with administrator privileges. Facts come from the injected MachineFacts and
 * tool paths from HostTools.
 */
#include "basalt/system/system_check.h"

#include <system_error>

#include "basalt/host/tool_runner.h"
#include "basalt/support/quoting.h"

namespace basalt {

SystemCheckError SystemCheckError::rosettaInstallFailed(std::string reason) {
  // The message is built before reason is moved into the error, which keeps the bare reason beside
  // it.
  std::string message = "Не удалось установить Rosetta 2: " + reason;
  return SystemCheckError(Kind::rosettaInstallFailed, std::move(reason), message);
}

SystemCheck::SystemCheck(std::shared_ptr<const MachineFacts> facts, HostTools tools)
    : facts_(std::move(facts)), tools_(std::move(tools)) {}

// Checks run in order and the first failing one is reported: Linux on arm64 without Wine gives
// unsupportedArchitecture, not wineMissing. Disk space matters only when no prefix exists yet.
std::optional<SystemIssue> SystemReport::blockingIssue(bool prefixExists) const {
  if (runtime == host::RuntimeProfile::linuxWine) {
    if (architecture != "x86_64") return SystemIssue::unsupportedArchitecture;
    if (wine.empty() || wineVersion.empty()) return SystemIssue::wineMissing;
    if (!isSupportedWine) return SystemIssue::wineTooOld;
  } else {
    if (!isAppleSilicon) return SystemIssue::unsupportedArchitecture;
    if (!isSupportedOS) return SystemIssue::unsupportedOS;
  }
  if (!prefixExists && !hasEnoughDiskSpace) return SystemIssue::insufficientDiskSpace;
  return std::nullopt;
}

SystemReport SystemCheck::evaluate(int64_t requiredDiskSpaceGB, const std::filesystem::path& volume,
                                   const std::filesystem::path& rosettaBinaryPath) const {
  SystemReport report;
  report.runtime = facts_->runtimeProfile();
  report.systemName = facts_->systemName();
  report.architecture = currentArchitecture();
  report.isAppleSilicon = report.architecture == "arm64";
  host::OSVersion version = facts_->osVersion();
  report.osVersionString = version.text();
  report.freeDiskSpaceGB = availableDiskSpaceGB(volume);
  report.requiredDiskSpaceGB = requiredDiskSpaceGB;
  // Free space is counted in whole gigabytes rounded down, so 49.9 free against 50 required is not
  // enough.
  report.hasEnoughDiskSpace = report.freeDiskSpaceGB >= requiredDiskSpaceGB;
  if (report.runtime == host::RuntimeProfile::linuxWine) {
    // The machine's Wine needs no minimum kernel and no translator.
    report.isSupportedOS = true;
    report.isRosettaInstalled = true;
    evaluateWine(report);
    return report;
  }
  report.isSupportedOS = version >= minimumOS;
  std::error_code error;
  // An error while checking, such as a missing path, leaves isRosettaInstalled false.
  report.isRosettaInstalled = std::filesystem::exists(rosettaBinaryPath, error);
  return report;
}

// The machine name is compared with "arm64" in evaluate and with "x86_64" in blockingIssue.
std::string SystemCheck::currentArchitecture() const { return facts_->machineName(); }

int64_t SystemCheck::availableDiskSpaceGB(const std::filesystem::path& folder) const {
  return freeGigabytes(facts_->volumeCapacity(folder));
}

int64_t SystemCheck::freeGigabytes(const std::optional<host::VolumeCapacity>& capacity) {
  if (!capacity) return 0;
  // availableForImportantUsage is preferred, then available, then 0; a negative count becomes 0
  // and the division by bytesPerGigabyte rounds down.
  int64_t bytes = capacity->availableForImportantUsage.value_or(capacity->available.value_or(0));
  return bytes < 0 ? 0 : bytes / bytesPerGigabyte;
}

void SystemCheck::installRosetta2(std::stop_token stop, std::chrono::milliseconds limit) const {
  // softwareupdate's command line is quoted as an AppleScript string inside a do shell script
  // command run with administrator privileges; the tool's output is discarded.
  const ToolRun run{
      .spec = {.executable = tools_.osascript,
               .arguments = {"-e", "do shell script " +
                                       quoting::appleScriptString(tools_.softwareupdate.string() +
                                                                  " --install-rosetta --agree-to-license") +
                                       " with administrator privileges"},
               .standardOutput = OutputMode::discard},
      .purpose = "установка Rosetta 2 программой softwareupdate с разрешения администратора",
      .limit = limit,
  };
  // Each failure of the run is rethrown as rosettaInstallFailed with a reason: the system error's
  // message, the timeout's text, or the tool's error output.
  try {
    runTool(run, std::move(stop));
  } catch (const std::system_error& error) {
    throw SystemCheckError::rosettaInstallFailed(error.code().message());
  } catch (const ToolTimedOut& error) {
    throw SystemCheckError::rosettaInstallFailed(error.what());
  } catch (const ToolFailure& error) {
    // The installer's own words when it gave any, else how it ended.
    throw SystemCheckError::rosettaInstallFailed(!error.standardError().empty()
                                                     ? error.standardError()
                                                     : "программа " + error.executable().string() +
                                                           " завершилась с кодом " + std::to_string(error.status()));
  }
}

}  // namespace basalt
