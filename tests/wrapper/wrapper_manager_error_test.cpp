/*
 * Checks every WrapperManagerError factory in the table: the kind and payload it stores, the user
 * message what() returns, and that the static message() rebuilds the same text from kind and
 * payload alone. Messages are compared character for character, so any change to their wording
 * must also be made here.
 */
#include "basalt/wrapper/wrapper_manager_error.h"

#include <gtest/gtest.h>

namespace basalt {
namespace {

using Kind = WrapperManagerError::Kind;

TEST(WrapperManagerError, EveryCaseCarriesItsPayloadAndItsExactMessage) {
  struct Case {
    WrapperManagerError error;
    Kind kind;
    // The variant compares by alternative as well as value, so each row also checks which payload
    // type its factory stores, with std::monostate for kinds that carry no data.
    WrapperManagerError::Payload payload;
    // The unsupportedOS row shows that the message names a fixed required version, not the
    // detected one in the payload. The -9 row shows that a negative code is printed with its sign
    // and that empty output leaves the text ending in ": ".
    const char* message;
  } cases[] = {
      {WrapperManagerError::unsupportedArchitecture("x86_64"), Kind::unsupportedArchitecture, std::string("x86_64"),
       "Требуется Mac с Apple Silicon (обнаружена архитектура x86_64)."},
      {WrapperManagerError::unsupportedOS("14.5.0"), Kind::unsupportedOS, std::string("14.5.0"),
       "Обновите macOS до версии 14.6 или новее."},
      {WrapperManagerError::insufficientDiskSpace(4, 5), Kind::insufficientDiskSpace,
       WrapperManagerError::DiskSpace{4, 5}, "Недостаточно места на диске: свободно 4 ГБ, требуется 5 ГБ."},
      {WrapperManagerError::commandFailed("/usr/bin/tar", 2, "boom"), Kind::commandFailed,
       WrapperManagerError::CommandFailure{"/usr/bin/tar", 2, "boom"},
       "Команда /usr/bin/tar завершилась с кодом 2: boom"},
      {WrapperManagerError::commandFailed("/usr/bin/codesign", -9, ""), Kind::commandFailed,
       WrapperManagerError::CommandFailure{"/usr/bin/codesign", -9, ""},
       "Команда /usr/bin/codesign завершилась с кодом -9: "},
      {WrapperManagerError::invalidArchiveLayout("В шаблоне не найден .app бандл"), Kind::invalidArchiveLayout,
       std::string("В шаблоне не найден .app бандл"), "Неожиданная структура архива: В шаблоне не найден .app бандл"},
      {WrapperManagerError::clientExecutableNotFound("lgc.exe"), Kind::clientExecutableNotFound, std::string("lgc.exe"),
       "Не найден исполняемый файл lgc.exe внутри Wine-префикса."},
      {WrapperManagerError::rosettaMissing(), Kind::rosettaMissing, std::monostate{},
       "Rosetta 2 не установлена. Установите Rosetta 2 и повторите попытку."},
      {WrapperManagerError::wrapperInUse(), Kind::wrapperInUse, std::monostate{},
       "Закройте игру, Lesta Game Center и МОСТ, затем повторите действие."},
      {WrapperManagerError::missingHostResolver(), Kind::missingHostResolver, std::monostate{},
       "В бандле Treadbox отсутствует libpalisade.dylib."},
      {WrapperManagerError::mostUnavailable(), Kind::mostUnavailable, std::monostate{},
       "Для МОСТ нужно подготовить совместимое окружение."},
      {WrapperManagerError::closedDuringLaunch(), Kind::closedDuringLaunch, std::monostate{},
       "Приложение закрылось при запуске. Повторите попытку или обратитесь в поддержку."},
      {WrapperManagerError::launchTimeout(), Kind::launchTimeout, std::monostate{},
       "Окно пока не открылось. Подождите немного и проверьте, появилось ли оно."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.message;
    EXPECT_EQ(c.error.payload(), c.payload) << c.message;
    EXPECT_STREQ(c.error.what(), c.message);
    // Because this must equal what(), the text can depend on nothing beyond kind and payload.
    EXPECT_EQ(WrapperManagerError::message(c.kind, c.payload), c.message);
  }
  // Every typed service error is a basalt::Error carrying the user message.
  const Error& base = WrapperManagerError::wrapperInUse();
  EXPECT_STREQ(base.what(), "Закройте игру, Lesta Game Center и МОСТ, затем повторите действие.");
}

}  // namespace
}  // namespace basalt
