// What libpalisade adds to a lookup: a name that is not this machine's costs
// one gethostname and a comparison on top of the system's getaddrinfo; a
// local name costs a walk of the interface list before a numeric lookup.
// Runs against the Linux build (build/hostfix/libpalisade.so beside this
// program's folder, or the file named by PALISADE_LIBRARY).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netdb.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
using PickActiveIpv4 = void (*)(char*);

struct Palisade {
  GetAddrInfo getaddrinfo = nullptr;
  PickActiveIpv4 pick_active_ipv4 = nullptr;
};

const Palisade& palisade() {
  static const Palisade library = [] {
    const char* configured = std::getenv("PALISADE_LIBRARY");
    std::string file =
        configured != nullptr
            ? configured
            : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "hostfix" / "libpalisade.so")
                  .string();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load libpalisade: ") + dlerror());
    return Palisade{reinterpret_cast<GetAddrInfo>(dlsym(handle, "getaddrinfo")),
                    reinterpret_cast<PickActiveIpv4>(dlsym(handle, "pick_active_ipv4"))};
  }();
  return library;
}

void lookUp(benchmark::State& state, GetAddrInfo function, const char* node) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  for (auto _ : state) {
    addrinfo* result = nullptr;
    if (function(node, "80", &hints, &result) != 0) {
      state.SkipWithError("lookup failed");
      break;
    }
    freeaddrinfo(result);
  }
}

// A numeric address: no resolver traffic, so the difference is the library's.
void SystemNumericLookup(benchmark::State& state) { lookUp(state, ::getaddrinfo, "198.51.100.7"); }
void PalisadeNumericLookup(benchmark::State& state) { lookUp(state, palisade().getaddrinfo, "198.51.100.7"); }
// The empty name is always local: interface walk plus a numeric lookup.
void PalisadeLocalLookup(benchmark::State& state) { lookUp(state, palisade().getaddrinfo, ""); }

void PickActiveIpv4Only(benchmark::State& state) {
  char buffer[16];
  for (auto _ : state) {
    palisade().pick_active_ipv4(buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

BENCHMARK(SystemNumericLookup);
BENCHMARK(PalisadeNumericLookup);
BENCHMARK(PalisadeLocalLookup);
BENCHMARK(PickActiveIpv4Only);

}  // namespace

BENCHMARK_MAIN();
