// The support report the user saves from the help tab.

#include "app_view_model.h"
#include "basalt/support/atomic_file.h"
#include "support_report.h"

namespace treadbox::app {

namespace texts = basalt::launcher_texts;

void AppViewModel::setSaveLocationChooser(SaveLocationChooser chooser) { saveLocationChooser_ = std::move(chooser); }

void AppViewModel::exportDiagnostics() {
  if (!saveLocationChooser_) return;
  const std::optional<std::filesystem::path> location = saveLocationChooser_(supportReportFileName);
  if (!location || location->empty()) return;
  // What the view model holds now: nothing is evaluated again for the report.
  const std::string report = supportReportText(SupportReportFacts{.system = systemReport_,
                                                                  .launcherVersion = bundleVersion_.shortVersion,
                                                                  .game = mods_.game,
                                                                  .most = mods_.most,
                                                                  .diagnosticEvent = diagnosticEvent_});
  try {
    // A failed write leaves no partial report at the destination.
    basalt::writeFileAtomically(*location, report);
  } catch (const std::exception&) {
    setError(std::string(texts::reportNotSaved));
    return;
  }
  setStatus(std::string(texts::reportSaved));
  setError(std::nullopt);
}

}  // namespace treadbox::app
