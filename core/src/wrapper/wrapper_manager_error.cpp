/*
 * Turns each error kind and its payload into a user-facing Russian message and a short diagnostic
 * code. Each factory pairs a kind with the payload its message reads: a string, DiskSpace,
 * CommandFailure or nothing. The constructor builds the message once from these. forSystemIssue
 * maps a system-check finding onto a factory, filling it from the matching field of the report.
 */
#include "basalt/wrapper/wrapper_manager_error.h"

#include <utility>

#include "basalt/support/shared_messages.h"

namespace basalt {
namespace {

// The payload as the kind the case carries; an empty value for a mismatch,
// which the factories below never produce.
template <class T>
T payloadAs(const WrapperManagerError::Payload& payload) {
  // get_if returns null when the variant holds a different type; a value-initialised T then stands
  // in, such as an empty string or zero sizes.
  const T* value = std::get_if<T>(&payload);
  return value ? *value : T{};
}

}  // namespace

// The text comes from the kind and payload alone. unsupportedOS ignores the version its factory
// stores.
std::string WrapperManagerError::message(Kind kind, const Payload& payload) {
  switch (kind) {
    case Kind::unsupportedArchitecture:
      // The detected architecture string appears unchanged inside the parentheses.
      return "Требуется Mac с Apple Silicon (обнаружена архитектура " + payloadAs<std::string>(payload) + ").";
    case Kind::unsupportedOS:
      return shared_messages::updateMacOS();
    case Kind::insufficientDiskSpace: {
      // Sizes are printed as whole numbers by to_string; 12 and 40 give "свободно 12 ГБ, требуется
      // 40 ГБ".
      auto space = payloadAs<DiskSpace>(payload);
      return "Недостаточно места на диске: свободно " + std::to_string(space.availableGB) + " ГБ, требуется " +
             std::to_string(space.requiredGB) + " ГБ.";
    }
    case Kind::commandFailed: {
      // The tool's stderr is appended unchanged after the exit code; exit 1 reads "... с кодом 1:
      // " followed by the stderr text.
      auto failure = payloadAs<CommandFailure>(payload);
      return "Команда " + failure.command + " завершилась с кодом " + std::to_string(failure.exitCode) + ": " +
             failure.standardError;
    }
    case Kind::invalidArchiveLayout:
      return shared_messages::unexpectedArchiveLayout(payloadAs<std::string>(payload));
    case Kind::clientExecutableNotFound:
      return "Не найден исполняемый файл " + payloadAs<std::string>(payload) + " внутри Wine-префикса.";
    case Kind::rosettaMissing:
      return "Rosetta 2 не установлена. Установите Rosetta 2 и повторите попытку.";
    case Kind::wrapperInUse:
      return shared_messages::closeWrapperPrograms();
    case Kind::missingHostResolver:
      return "В бандле Treadbox отсутствует libpalisade.dylib.";
    case Kind::mostUnavailable:
      return "Для МОСТ нужно подготовить совместимое окружение.";
    case Kind::closedDuringLaunch:
      return "Приложение закрылось при запуске. Повторите попытку или обратитесь в поддержку.";
    case Kind::launchTimeout:
      return "Окно пока не открылось. Подождите немного и проверьте, появилось ли оно.";
    case Kind::unsupportedProcessor:
      return "Требуется компьютер с процессором x86-64 (обнаружена архитектура " + payloadAs<std::string>(payload) +
             ").";
    case Kind::wineMissing:
      return shared_messages::installWine();
    case Kind::wineTooOld:
      return shared_messages::updateWine(payloadAs<std::string>(payload));
    case Kind::no32BitWindowsPrograms:
      return shared_messages::enable32BitWindowsPrograms();
  }
  // Reached only for a value outside the enumerators, and gives an empty message.
  return {};
}

// The Error base is initialised before payload_, so message() reads the parameter before it is
// moved from.
WrapperManagerError::WrapperManagerError(Kind kind, Payload payload)
    : Error(message(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

WrapperManagerError WrapperManagerError::unsupportedArchitecture(std::string architecture) {
  return {Kind::unsupportedArchitecture, std::move(architecture)};
}
WrapperManagerError WrapperManagerError::unsupportedOS(std::string version) {
  return {Kind::unsupportedOS, std::move(version)};
}
WrapperManagerError WrapperManagerError::insufficientDiskSpace(int64_t availableGB, int64_t requiredGB) {
  return {Kind::insufficientDiskSpace, DiskSpace{availableGB, requiredGB}};
}
WrapperManagerError WrapperManagerError::commandFailed(std::string command, int32_t exitCode,
                                                       std::string standardError) {
  return {Kind::commandFailed, CommandFailure{std::move(command), exitCode, std::move(standardError)}};
}
WrapperManagerError WrapperManagerError::invalidArchiveLayout(std::string detail) {
  return {Kind::invalidArchiveLayout, std::move(detail)};
}
WrapperManagerError WrapperManagerError::clientExecutableNotFound(std::string fileName) {
  return {Kind::clientExecutableNotFound, std::move(fileName)};
}
// Kinds without detail carry a value-initialised payload that their messages never read.
WrapperManagerError WrapperManagerError::rosettaMissing() { return {Kind::rosettaMissing, {}}; }
WrapperManagerError WrapperManagerError::wrapperInUse() { return {Kind::wrapperInUse, {}}; }
WrapperManagerError WrapperManagerError::missingHostResolver() { return {Kind::missingHostResolver, {}}; }
WrapperManagerError WrapperManagerError::mostUnavailable() { return {Kind::mostUnavailable, {}}; }
WrapperManagerError WrapperManagerError::closedDuringLaunch() { return {Kind::closedDuringLaunch, {}}; }
WrapperManagerError WrapperManagerError::launchTimeout() { return {Kind::launchTimeout, {}}; }
WrapperManagerError WrapperManagerError::unsupportedProcessor(std::string architecture) {
  return {Kind::unsupportedProcessor, std::move(architecture)};
}
WrapperManagerError WrapperManagerError::wineMissing() { return {Kind::wineMissing, {}}; }
WrapperManagerError WrapperManagerError::wineTooOld(std::string version) {
  return {Kind::wineTooOld, std::move(version)};
}
WrapperManagerError WrapperManagerError::no32BitWindowsPrograms() { return {Kind::no32BitWindowsPrograms, {}}; }

// Each issue maps to one factory. insufficientDiskSpace, and any unlisted value, fall through to
// the disk-space error built from the report's free and required sizes.
WrapperManagerError WrapperManagerError::forSystemIssue(SystemIssue issue, const SystemReport& report) {
  switch (issue) {
    case SystemIssue::unsupportedArchitecture:
      // Under the Linux Wine profile the same issue asks for an x86-64 processor instead of Apple
      // Silicon.
      if (report.runtime == host::RuntimeProfile::linuxWine) return unsupportedProcessor(report.architecture);
      return unsupportedArchitecture(report.architecture);
    case SystemIssue::unsupportedOS:
      return unsupportedOS(report.osVersionString);
    case SystemIssue::wineMissing:
      return wineMissing();
    case SystemIssue::wineTooOld:
      return wineTooOld(report.wineVersion);
    case SystemIssue::no32BitWindowsPrograms:
      return no32BitWindowsPrograms();
    case SystemIssue::insufficientDiskSpace:
      break;
  }
  return insufficientDiskSpace(report.freeDiskSpaceGB, report.requiredDiskSpaceGB);
}

// Groups kinds into coarse codes. Only commandFailed varies, by its exit code: exit 3 gives
// "launch_exit_3".
std::string WrapperManagerError::diagnosticCode() const {
  switch (kind_) {
    case Kind::unsupportedArchitecture:
    case Kind::unsupportedOS:
    case Kind::unsupportedProcessor:
    case Kind::invalidArchiveLayout:
    case Kind::missingHostResolver:
      return "runtime_installation";
    case Kind::insufficientDiskSpace:
      return "disk_space";
    case Kind::commandFailed:
      return "launch_exit_" + std::to_string(payloadAs<CommandFailure>(payload_).exitCode);
    case Kind::clientExecutableNotFound:
      return "game_center_missing";
    case Kind::rosettaMissing:
    case Kind::wineMissing:
    case Kind::wineTooOld:
    case Kind::no32BitWindowsPrograms:
      return "missing_system_component";
    case Kind::wrapperInUse:
      return "session_in_use";
    case Kind::mostUnavailable:
      return "mods_compatibility";
    case Kind::closedDuringLaunch:
      return "process_exited";
    case Kind::launchTimeout:
      return "launch_timeout";
  }
  // Only for a kind outside the enumerators.
  return "operation_failed";
}

}  // namespace basalt
