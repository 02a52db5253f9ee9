/*
 * Returns fixed Russian messages for the user: close the running programs and retry, update macOS,
 * install or update Wine, add Wine's 32-bit part, or report an unexpected archive layout.
 */
#include "basalt/support/shared_messages.h"

namespace basalt::shared_messages {

std::string closeWrapperPrograms() { return "Закройте игру, Lesta Game Center и МОСТ, затем повторите действие."; }

std::string updateMacOS() { return "Обновите macOS до версии 14.6 или новее."; }

std::string installWine() { return "Для игры нужен Wine 8 или новее. Установите его из пакетов вашего дистрибутива."; }

// The version is inserted as given, inside parentheses before the final period.
std::string updateWine(std::string_view version) {
  return "Обновите Wine до версии 8 или новее (сейчас установлена " + std::string(version) + ").";
}

std::string enable32BitWindowsPrograms() {
  return "Wine не может запускать 32-битные программы Windows, а установщики игры 32-битные. Установите "
         "32-битную часть Wine (в Debian и Ubuntu — пакет wine32) и включите в ядре поддержку 32-битных программ.";
}

// Unlike the other messages, no period follows the detail.
std::string unexpectedArchiveLayout(std::string_view detail) {
  return "Неожиданная структура архива: " + std::string(detail);
}

}  // namespace basalt::shared_messages
