#include "support_report.h"

#include "state_names.h"

namespace treadbox::app {

std::string supportReportText(const SupportReportFacts& facts) {
  const auto& game = facts.game;
  const std::string modPackageCount =
      game && game->modPackageCount ? std::to_string(*game->modPackageCount) : std::string("unknown");
  return std::string("Treadbox") +                                              //
         "\nmacOS=" + facts.system.osVersionString +                            //
         "\nversion=" + facts.launcherVersion.value_or("unknown") +             //
         "\nchip=" + facts.system.architecture +                                //
         "\nfreeGB=" + std::to_string(facts.system.freeDiskSpaceGB) +           //
         "\nrosetta=" + (facts.system.isRosettaInstalled ? "true" : "false") +  //
         "\ngameVersion=" + (game ? game->version : std::string("unknown")) +   //
         "\nmodPackageCount=" + modPackageCount +                               //
         "\nmost=" + mostName(facts.most) +                                     //
         "\nevent=" + facts.diagnosticEvent.value_or("none");
}

}  // namespace treadbox::app
