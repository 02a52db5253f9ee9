/*
 * Builds the support report from a SupportReportFacts value. It appends one "\nkey=value" line per
 * fact after the "Treadbox" header, so the text never ends with a line feed. The runtime profile
 * picks the system and Wine lines on Linux, or the macOS and Rosetta lines otherwise.
 */
#include "support_report.h"

#include "state_names.h"

namespace treadbox::app {

std::string supportReportText(const SupportReportFacts& facts) {
  const auto& system = facts.system;
  const auto& game = facts.game;
  // On Linux the system is named as it is, and the machine's Wine stands
  // where the Mac's report has Rosetta 2.
  const bool onLinux = system.runtime == basalt::host::RuntimeProfile::linuxWine;
  // This reads "unknown" both without a game and when the game has no package count; for example,
  // a count of 12 gives "modPackageCount=12".
  const std::string modPackageCount =
      game && game->modPackageCount ? std::to_string(*game->modPackageCount) : std::string("unknown");
  std::string text = "Treadbox";
  // An empty Linux system name reads "unknown", while the macOS version string is written as it
  // stands.
  text += onLinux ? "\nsystem=" + (system.systemName.empty() ? std::string("unknown") : system.systemName)
                  : "\nmacOS=" + system.osVersionString;
  text += "\nversion=" + facts.launcherVersion.value_or("unknown");
  text += "\nchip=" + system.architecture;
  text += "\nfreeGB=" + std::to_string(system.freeDiskSpaceGB);
  if (onLinux) {
    text += "\nwine=" + (system.wineVersion.empty() ? std::string("none") : system.wineVersion);
    text += std::string("\nwine32=") + (system.runs32BitWindowsPrograms ? "true" : "false");
  } else {
    text += std::string("\nrosetta=") + (system.isRosettaInstalled ? "true" : "false");
  }
  text += "\ngameVersion=" + (game ? game->version : std::string("unknown"));
  text += "\nmodPackageCount=" + modPackageCount;
  text += std::string("\nmost=") + mostName(facts.most);
  text += "\nevent=" + facts.diagnosticEvent.value_or("none");
  return text;
}

}  // namespace treadbox::app
