#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "basalt/host/host.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::cli {

// Shows a running operation as lines of text: one status line per step
// (the window's text; consecutive steps with the same text show once), the
// operation's log lines as they come, and a download as
//   "Скачиваем файлы… <batch> [#########           ] 45%"
// redrawn in place on a terminal, or, when the output is not a terminal, as
// a plain line "Скачиваем файлы… <batch>: 45%" each time the progress
// enters a new tenth (0 %, 10 %, ... 100 %), so a log stays short.
//
// Threading: step() and log() may be called from any thread, also at once
// (download progress comes on the downloader's threads); each call writes
// under one lock, flushes, and never waits for anything else.
class ProgressConsole {
 public:
  ProgressConsole(std::ostream& out, bool terminal);

  // The machine the steps are named for; a Mac until told.
  void setRuntime(basalt::host::RuntimeProfile runtime);
  void step(const basalt::WrapperStep& step);
  void log(const std::string& line);
  // Ends a bar that is drawn. Steps and log lines that arrive later (a late
  // progress report) are dropped, so the outcome is the last thing shown.
  void close();
  // The step shown last, if any.
  std::optional<basalt::WrapperStep::Kind> lastStep() const;

 private:
  void showDownload(int percent);
  void showLine(const std::string& text);
  std::string downloadLine(int percent) const;

  std::ostream& out_;
  const bool terminal_;
  basalt::host::RuntimeProfile runtime_ = basalt::host::RuntimeProfile::macOS;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::optional<basalt::WrapperStep::Kind> lastStep_;
  std::string lastStepText_;
  // The download being shown: its batch, the percent shown last and, on a
  // terminal, whether its bar is the open last line.
  std::string downloadName_;
  int shownPercent_ = -1;
  bool barOpen_ = false;
};

}  // namespace treadbox::cli
