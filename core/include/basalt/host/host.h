#pragma once

// The host layer: the one place that knows which operating system the
// launcher runs on. Everything else asks these functions.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace basalt::host {

struct OSVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const OSVersion&) const = default;
  // Always three numbers: "15.0.0".
  std::string text() const;
  // Reads up to three leading dot-separated numbers ("15.0", "6.1.0-18-amd64");
  // missing numbers are 0.
  static OSVersion parse(std::string_view text);
};

// The two free-capacity figures of a volume, in bytes. The figure "available
// for important usage" (which counts space the system can purge) is known on
// macOS only.
struct VolumeCapacity {
  std::optional<int64_t> availableForImportantUsage;
  std::optional<int64_t> available;
};

// The running application's bundle, found from the executable's own
// location: <bundle>/Contents/MacOS/<executable>.
struct BundleLayout {
  std::filesystem::path bundle;
  std::filesystem::path contents;
  std::filesystem::path macos;
  std::filesystem::path resources;
  std::filesystem::path frameworks;
  std::filesystem::path infoPlist;
  // The bundle runs translocated: from the read-only copy that macOS starts,
  // afresh at every start, when a quarantined application is opened where
  // it was downloaded. An update can neither replace that copy nor reach the
  // folder the user opens.
  bool translocated = false;
  // The layout alone; `translocated` stays false.
  static BundleLayout forExecutable(const std::filesystem::path& executable);
};

std::filesystem::path homeDirectory();
// The per-user application-support directory; nullopt when the system names none.
std::optional<std::filesystem::path> applicationSupportDirectory();
// The kernel's machine name (uname's machine member): arm64, x86_64, ...
std::string machineName();
OSVersion osVersion();
// Nullopt when the volume cannot be queried.
std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& folder);
std::filesystem::path executablePath();
// The running executable's bundle, with whether it runs translocated.
BundleLayout runningBundle();
// Whether the bundle at `bundle` runs translocated (see BundleLayout);
// always false on Linux.
bool isTranslocated(const std::filesystem::path& bundle);
// The rule behind it, on the facts of the file system that holds the
// bundle: macOS mounts each translocated application read-only through
// nullfs at a folder of its own below one named "AppTranslocation".
bool isTranslocationMount(std::string_view fileSystemType, std::string_view mountPoint);
// The host's name as the kernel reports it.
std::string hostName();

// How the game's Windows programs run on a system.
enum class RuntimeProfile {
  macOS,      // the wrapper's own Wine, built for the Mac
  linuxWine,  // the machine's own Wine
};
// The profile of the system this launcher was built for.
RuntimeProfile nativeRuntime();
// The installed system as a person names it: "macOS 15.1.0"; on Linux the
// distribution's name (PRETTY_NAME of /etc/os-release) and the kernel
// release, "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64", or
// "Linux 6.1.0-18-amd64" when the distribution does not name itself.
std::string systemName();
// The PRETTY_NAME value of an os-release file's text, unquoted; empty when
// it has none. Pure, so that it is testable on every system.
std::string osReleasePrettyName(std::string_view osRelease);
// Whether the kernel runs 32-bit x86 programs, which a Wine needs for 32-bit
// Windows programs. Linux: runs a tiny 32-bit program once per process, since
// a kernel may be built with that support and still have it switched off;
// false when the probe cannot be run. macOS runs no 32-bit code.
bool kernelRuns32BitX86Code();
// Waits until everything written to the open file `fd` so far has reached
// the drive, as macOS's fsync does, without asking the drive to empty its
// own write cache (macOS leaves that to F_FULLFSYNC). The file system's
// journal empties that cache before it commits any later rename or record
// of the file, so a name made afterwards never points at data that a crash
// could take back. Returns 0, or the errno value of the failure.
int flushFileToDrive(int fd) noexcept;
// Gives the open file `fd` exactly `size` bytes and reserves the disk space
// for all of them, so that writing within them cannot fail for want of
// space; what the file held within them stays. On a file system that cannot
// reserve space ahead, only the size is set. Returns 0, or the errno value
// of the failure (ENOSPC when the volume cannot hold the file); after a
// failure the file may keep part of the space, which removing it frees.
int reserveFileSpace(int fd, uint64_t size) noexcept;

}  // namespace basalt::host
