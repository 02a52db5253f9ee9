/*
 * Builds the updater's error values, each a kind plus an optional payload, and turns every kind
 * into the user-facing message that the base Error carries. Only installFailed puts its detail
 * into the text; every other factory passes an empty payload, which message() ignores.
 */
#include "basalt/update/app_updater_error.h"

#include <utility>

#include "basalt/support/shared_messages.h"

namespace basalt {

// The base is initialised before the members, so message() still reads the payload before it is
// moved into payload_.
AppUpdaterError::AppUpdaterError(Kind kind, std::string payload)
    : Error(message(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

AppUpdaterError AppUpdaterError::installFailed(std::string detail) {
  return AppUpdaterError(Kind::installFailed, std::move(detail));
}
AppUpdaterError AppUpdaterError::invalidManifest() { return AppUpdaterError(Kind::invalidManifest, {}); }
AppUpdaterError AppUpdaterError::invalidSignature() { return AppUpdaterError(Kind::invalidSignature, {}); }
AppUpdaterError AppUpdaterError::invalidBundle() { return AppUpdaterError(Kind::invalidBundle, {}); }
AppUpdaterError AppUpdaterError::wrapperInUse() { return AppUpdaterError(Kind::wrapperInUse, {}); }
AppUpdaterError AppUpdaterError::translocated() { return AppUpdaterError(Kind::translocated, {}); }

// The wrapperInUse text comes from the shared messages, not from a literal here.
std::string AppUpdaterError::message(Kind kind, const std::string& payload) {
  switch (kind) {
    case Kind::installFailed:
      return "Не удалось установить обновление: " + payload;
    case Kind::invalidManifest:
      return "Некорректный ответ сервера обновлений.";
    case Kind::invalidSignature:
      return "Не удалось подтвердить подпись обновления.";
    case Kind::invalidBundle:
      return "Загруженный пакет обновления повреждён.";
    case Kind::wrapperInUse:
      return shared_messages::closeWrapperPrograms();
    case Kind::translocated:
      return "macOS запустила Treadbox из временной копии, которую нельзя обновить. Перенесите Treadbox в папку "
             "«Программы», откройте его оттуда и повторите обновление.";
  }
  // Reached only for a value outside the listed kinds.
  return {};
}

}  // namespace basalt
