#pragma once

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

}  // namespace basalt
