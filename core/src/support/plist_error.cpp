/*
 * Builds PropertyListError values of the unreadable and unwritable kinds, each carrying a Russian
 * message that embeds the given source and ends with a period.
 */
#include "basalt/support/plist_error.h"

namespace basalt {

PropertyListError PropertyListError::unreadable(std::string_view source) {
  return PropertyListError(Kind::unreadable, "Не удалось прочитать список свойств: " + std::string(source) + ".");
}

PropertyListError PropertyListError::unwritable(std::string_view source) {
  return PropertyListError(Kind::unwritable, "Не удалось записать список свойств: " + std::string(source) + ".");
}

}  // namespace basalt
