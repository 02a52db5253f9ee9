#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace basalt {

// Base of every typed error that a service raises. The message is the
// Russian text the user may see; each service's error type adds its case and
// payload and builds the message in one function.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws `error` as it is (its type stays what callers catch) with `cause`,
// an earlier failure that led to it, nested inside for std::rethrow_if_nested.
template <class E>
[[noreturn]] void throwWithCause(const E& error, std::exception_ptr cause) {
  try {
    std::rethrow_exception(cause);
  } catch (...) {
    std::throw_with_nested(error);
  }
}

}  // namespace basalt
