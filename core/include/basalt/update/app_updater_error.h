#pragma once

#include <string>

#include "basalt/support/error.h"

namespace basalt {

// The self-updater's own failures. Network, file-system and process-start
// failures pass through as their own types.
class AppUpdaterError : public Error {
 public:
  enum class Kind { installFailed, invalidManifest, invalidSignature, invalidBundle, wrapperInUse, translocated };

  // `detail` is what went wrong, usually a tool's error output.
  static AppUpdaterError installFailed(std::string detail);
  static AppUpdaterError invalidManifest();
  static AppUpdaterError invalidSignature();
  static AppUpdaterError invalidBundle();
  // A program of the wrapper runs, so the launcher must not restart; the
  // same words as the wrapper operations use.
  static AppUpdaterError wrapperInUse();
  // The launcher runs from the copy that macOS makes of a quarantined
  // download opened in place; that copy cannot be replaced.
  static AppUpdaterError translocated();

  Kind kind() const { return kind_; }
  // The detail of `installFailed`; empty for the other cases.
  const std::string& payload() const { return payload_; }

  // The user-facing Russian text of a case.
  static std::string message(Kind kind, const std::string& payload = {});

 private:
  AppUpdaterError(Kind kind, std::string payload);
  Kind kind_;
  std::string payload_;
};

}  // namespace basalt
