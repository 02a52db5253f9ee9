/*
 * Collects what a wrapper operation reports. onStep and onLog hand out callbacks that append each
 * step or log line under one shared mutex. The readers copy a whole list under that lock, then
 * filter or search the copy with the lock released. The callbacks capture this, so the collector
 * must outlive every operation that still holds them.
 */
#include "testkit/operation_reports.h"

#include <algorithm>
#include <cmath>

namespace testkit {

using basalt::WrapperStep;

basalt::WrapperStepHandler OperationReports::onStep() {
  return [this](const WrapperStep& step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(step);
  };
}

basalt::WrapperLogHandler OperationReports::onLog() {
  return [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    logs_.push_back(line);
  };
}

std::vector<WrapperStep> OperationReports::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

std::vector<WrapperStep::Kind> OperationReports::plainSteps() const {
  std::vector<WrapperStep::Kind> kinds;
  for (const auto& step : steps()) {
    if (step.kind != WrapperStep::Kind::downloading) kinds.push_back(step.kind);
  }
  return kinds;
}

std::vector<std::string> OperationReports::logs() const {
  std::lock_guard lock(mutex_);
  return logs_;
}

bool OperationReports::logged(std::string_view line) const {
  const auto lines = logs();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool OperationReports::sawProgress(double fraction) const {
  const auto all = steps();
  return std::any_of(all.begin(), all.end(), [fraction](const WrapperStep& step) {
    // The 1e-9 tolerance lets 0.5 match a reported 0.5000000001 instead of needing exact
    // floating-point equality.
    return step.kind == WrapperStep::Kind::downloading && std::abs(step.progress - fraction) < 1e-9;
  });
}

bool OperationReports::sawDownload() const {
  const auto all = steps();
  return std::any_of(all.begin(), all.end(),
                     [](const WrapperStep& step) { return step.kind == WrapperStep::Kind::downloading; });
}

}  // namespace testkit
