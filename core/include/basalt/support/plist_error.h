#pragma once

#include <string>
#include <string_view>

#include "basalt/support/error.h"

namespace basalt {

// A property list that could not be read or written. The message names the
// source ("Info.plist обёртки", "встроенный Info.plist загрузчика Wine").
class PropertyListError : public Error {
 public:
  enum class Kind { unreadable, unwritable };

  static PropertyListError unreadable(std::string_view source);
  static PropertyListError unwritable(std::string_view source);

  Kind kind() const { return kind_; }

 private:
  PropertyListError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

  Kind kind_;
};

}  // namespace basalt
