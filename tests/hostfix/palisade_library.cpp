/*
 * Loads a libpalisade build with dlopen and fills PalisadeLibrary's function pointers from its
 * symbols, throwing std::runtime_error when the file cannot load or any symbol is missing.
 * palisade() keeps one instance of the configured build for the whole suite, while tests that need
 * another copy construct their own.
 */
#include "palisade_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace palisade_test {
namespace {

template <typename Function>
void resolve(void* handle, const char* name, Function& function) {
  void* address = dlsym(handle, name);
  if (address == nullptr) throw std::runtime_error(std::string("libpalisade lacks ") + name);
  function = reinterpret_cast<Function>(address);
}

}  // namespace

PalisadeLibrary::PalisadeLibrary(const std::filesystem::path& file) {
  // RTLD_NOW binds every undefined symbol at load time, so a library that cannot link fails here,
  // in the constructor, instead of at its first call.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load libpalisade: ") + dlerror());
  resolve(handle_, "getaddrinfo", getaddrinfo);
  resolve(handle_, "gethostbyname", gethostbyname);
  resolve(handle_, "execv", execv);
  resolve(handle_, "is_local_name", is_local_name);
  resolve(handle_, "pick_active_ipv4", pick_active_ipv4);
  resolve(handle_, "choose_active_ipv4", choose_active_ipv4);
}

PalisadeLibrary::~PalisadeLibrary() { dlclose(handle_); }

const PalisadeLibrary& palisade() {
  static const PalisadeLibrary library(PALISADE_LIBRARY);
  return library;
}

}  // namespace palisade_test
