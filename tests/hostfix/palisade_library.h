#pragma once

// libpalisade's Linux build, loaded the way its macOS callers bind to it:
// only code that asks for it gets its functions (dlopen with RTLD_LOCAL),
// while the rest of the test process keeps the C library's own. Loading it
// with LD_PRELOAD instead would interpose it on the whole test process and
// on every child (including the shells and tools the tests start), and
// under ASan the preloaded library would have to come after the runtime.

#include <ifaddrs.h>
#include <netdb.h>

#include <filesystem>

namespace palisade_test {

// Room for a dotted IPv4 address and its NUL, as the library expects.
inline constexpr size_t kIpv4TextSize = 16;

class PalisadeLibrary {
 public:
  // Throws std::runtime_error with dlerror's text when loading fails.
  explicit PalisadeLibrary(const std::filesystem::path& file);
  ~PalisadeLibrary();
  PalisadeLibrary(const PalisadeLibrary&) = delete;
  PalisadeLibrary& operator=(const PalisadeLibrary&) = delete;

  int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;
  hostent* (*gethostbyname)(const char*) = nullptr;
  int (*execv)(const char*, char* const[]) = nullptr;
  bool (*is_local_name)(const char*) = nullptr;
  void (*pick_active_ipv4)(char*) = nullptr;
  void (*choose_active_ipv4)(const ifaddrs*, char*) = nullptr;

 private:
  void* handle_ = nullptr;
};

// The library as built, loaded once for the whole suite.
const PalisadeLibrary& palisade();

}  // namespace palisade_test
