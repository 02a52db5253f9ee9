#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace real_wine {

// The loader that runs every 64-bit Windows process of the machine's Wine,
// and the Wine server.
inline constexpr std::string_view kWineLoader = "/usr/lib/wine/wine64";
inline constexpr std::string_view kWineServer = "/usr/lib/wine/wineserver64";

// A process of a Wine prefix, as seen from outside: what it runs is its
// first argument once the program's code runs, the second while the first
// is still the loader.
struct PrefixProcess {
  pid_t pid = 0;
  std::string program;
  std::vector<std::string> arguments;
};

// The processes whose WINEPREFIX is `prefix`, spelled as the starter spelled
// it, in no particular order. Wine's own services and the Wine server count.
std::vector<PrefixProcess> prefixProcesses(const std::filesystem::path& prefix);
// The processes of `prefix` that run `program` (a Windows path as Wine
// shows it, "C:\Program Files\Lesta\GameCenter\lgc.exe"), while Wine still
// loads it too.
std::vector<pid_t> processesRunning(const std::filesystem::path& prefix, std::string_view program);

// Polls `condition` at a pace that leaves the machine's two cores to Wine,
// until it holds or `limit` passes; returns its last value.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
// Waits until nothing of `prefix` runs any more, its server included.
bool waitUntilIdle(const std::filesystem::path& prefix, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Every process of one prefix from the watch's start on, seen from a thread
// of its own at a short pace, with when each was first and last seen: what
// ran one after the other and what overlapped.
class PrefixWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Sighting {
    pid_t pid = 0;
    // Every program the process was seen to run (the loader's start, then
    // the Windows program), in order.
    std::vector<std::string> programs;
    std::string commandLine;
    Clock::time_point first;
    Clock::time_point last;
  };

  // Watches until it goes (the thread is the last member, so it stops first).
  explicit PrefixWatch(std::filesystem::path prefix);
  PrefixWatch(const PrefixWatch&) = delete;
  PrefixWatch& operator=(const PrefixWatch&) = delete;

  // What was seen so far, ordered by first sighting.
  std::vector<Sighting> sightings() const;
  // The first process seen to run `program`.
  std::optional<Sighting> first(std::string_view program) const;
  // The processes seen to run `program`, ordered by first sighting.
  std::vector<Sighting> all(std::string_view program) const;
  // Every sighting, one a line with its seconds from the watch's start to
  // its first and last sighting, for a failure's message.
  std::string report() const;

 private:
  void look();

  std::filesystem::path prefix_;
  Clock::time_point start_ = Clock::now();
  mutable std::mutex mutex_;
  std::map<pid_t, Sighting> seen_;
  std::jthread thread_;
};

}  // namespace real_wine
