#pragma once

// What a wrapper operation reported through its two callbacks, collected
// for a test. Download progress arrives on the downloader's threads, so
// every access is locked.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/wrapper/wrapper_types.h"

namespace testkit {

class OperationReports {
 public:
  basalt::WrapperStepHandler onStep();
  basalt::WrapperLogHandler onLog();

  std::vector<basalt::WrapperStep> steps() const;
  // The steps other than download progress, in order.
  std::vector<basalt::WrapperStep::Kind> plainSteps() const;
  std::vector<std::string> logs() const;
  bool logged(std::string_view line) const;
  // Whether a download step reported this fraction.
  bool sawProgress(double fraction) const;
  bool sawDownload() const;

 private:
  mutable std::mutex mutex_;
  std::vector<basalt::WrapperStep> steps_;
  std::vector<std::string> logs_;
};

}  // namespace testkit
