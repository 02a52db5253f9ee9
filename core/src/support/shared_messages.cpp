#include "basalt/support/shared_messages.h"

namespace basalt::shared_messages {

std::string closeWrapperPrograms() { return "Закройте игру, Lesta Game Center и МОСТ, затем повторите действие."; }

std::string updateMacOS() { return "Обновите macOS до версии 14.6 или новее."; }

std::string unexpectedArchiveLayout(std::string_view detail) {
  return "Неожиданная структура архива: " + std::string(detail);
}

}  // namespace basalt::shared_messages
