#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace basalt {

// A JSON integer that `T` holds exactly; nullopt for anything else: a
// fraction, an exponent form, a string, or a number outside `T`'s range.
// nlohmann's own get<T> converts such values unchecked, and a fraction out
// of range is undefined behaviour there, so a reader of files that anybody
// could have written asks here.
template <class T>
std::optional<T> jsonInteger(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<nlohmann::json::number_unsigned_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<nlohmann::json::number_integer_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  }
  return std::nullopt;
}

}  // namespace basalt
