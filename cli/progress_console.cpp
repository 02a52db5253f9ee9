/*
 * Renders step callbacks, log lines and download progress as text under one mutex. Each step
 * either updates the download line or prints the step's status line. A terminal gets a bar redrawn
 * in place with carriage returns. Other outputs get a new plain line only when the percent enters
 * a new tenth. The `barOpen_` flag tracks whether the cursor sits on an unfinished bar line that
 * must end before any other text.
 */
#include "progress_console.h"

#include <cmath>

#include "command_texts.h"

namespace treadbox::cli {
namespace {

using basalt::WrapperStep;

// Erases the rest of the terminal line after a redraw that may be shorter.
constexpr const char* kEraseToEnd = "\033[K";
constexpr int kBarWidth = 20;

int wholePercent(double fraction) {
  // A NaN fails every comparison, so negating `> 0` sends NaN to 0 along with zero and negative
  // values.
  if (!(fraction > 0)) return 0;  // also NaN
  if (fraction >= 1) return 100;
  // Rounds down, so 0.456 shows 45 and 0.999 shows 99; only 1.0 or more reaches 100.
  return static_cast<int>(std::floor(fraction * 100));
}

}  // namespace

ProgressConsole::ProgressConsole(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressConsole::setRuntime(basalt::host::RuntimeProfile runtime) {
  std::lock_guard lock(mutex_);
  runtime_ = runtime;
}

void ProgressConsole::step(const WrapperStep& step) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (step.kind == WrapperStep::Kind::downloading) {
    // A change of batch name, or a download after another step, starts a fresh line and resets the
    // shown percent.
    if (lastStep_ != WrapperStep::Kind::downloading || step.name != downloadName_) {
      // A new download begins on its own line.
      if (barOpen_) out_ << "\n";
      barOpen_ = false;
      downloadName_ = step.name;
      // -1 matches no real percent, so the first report of a new download is always drawn.
      shownPercent_ = -1;
    }
    lastStep_ = step.kind;
    // Cleared so that a later non-download step prints even when its text equals the one shown
    // before the download.
    lastStepText_.clear();
    showDownload(wholePercent(step.progress));
    return;
  }
  lastStep_ = step.kind;
  std::string text = launcher_texts::step(step.kind, runtime_);
  if (text == lastStepText_) return;
  lastStepText_ = text;
  downloadName_.clear();
  shownPercent_ = -1;
  showLine(text);
}

void ProgressConsole::log(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (barOpen_) {
    // The line goes above the bar, which is drawn again below it.
    out_ << "\r" << line << kEraseToEnd << "\n" << downloadLine(shownPercent_) << kEraseToEnd << std::flush;
    return;
  }
  out_ << line << "\n" << std::flush;
}

void ProgressConsole::close() {
  std::lock_guard lock(mutex_);
  if (barOpen_) out_ << "\n";
  barOpen_ = false;
  closed_ = true;
  out_ << std::flush;
}

std::optional<WrapperStep::Kind> ProgressConsole::lastStep() const {
  std::lock_guard lock(mutex_);
  return lastStep_;
}

void ProgressConsole::showDownload(int percent) {
  if (terminal_) {
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    out_ << "\r" << downloadLine(percent) << kEraseToEnd << std::flush;
    barOpen_ = true;
    return;
  }
  // Each tenth prints once: with 45 shown, 49 gives 4 <= 4 and is skipped, while 50 gives 5 > 4
  // and prints.
  if (shownPercent_ >= 0 && percent / 10 <= shownPercent_ / 10) return;
  shownPercent_ = percent;
  out_ << downloadLine(percent) << "\n" << std::flush;
}

void ProgressConsole::showLine(const std::string& text) {
  if (barOpen_) out_ << "\n";
  barOpen_ = false;
  out_ << text << "\n" << std::flush;
}

std::string ProgressConsole::downloadLine(int percent) const {
  std::string line = launcher_texts::step(WrapperStep::Kind::downloading, runtime_);
  if (!downloadName_.empty()) line += " " + downloadName_;
  if (!terminal_) return line + ": " + std::to_string(percent) + "%";
  // Integer scaling: 45 percent fills 45 * 20 / 100 = 9 of the 20 cells, and 100 percent fills all
  // 20.
  const int filled = percent * kBarWidth / 100;
  line += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] ";
  return line + std::to_string(percent) + "%";
}

}  // namespace treadbox::cli
