// The free space of a volume on macOS. The figure for important usage also
// counts what the system would purge (caches, local snapshots, files kept
// in iCloud) to make room for work the user asked for; only Core
// Foundation's URL resource values know it. The plain figure is statfs's.

#include <CoreFoundation/CoreFoundation.h>
#include <sys/mount.h>

#include "basalt/host/host.h"

namespace basalt::host {
namespace {

std::optional<int64_t> availableForImportantUsage(const std::filesystem::path& folder) {
  const std::string& path = folder.native();
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true);
  if (url == nullptr) return std::nullopt;
  CFTypeRef value = nullptr;
  std::optional<int64_t> bytes;
  if (CFURLCopyResourcePropertyForKey(url, kCFURLVolumeAvailableCapacityForImportantUsageKey, &value, nullptr) &&
      value != nullptr && CFGetTypeID(value) == CFNumberGetTypeID()) {
    int64_t number = 0;
    if (CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number)) bytes = number;
  }
  if (value != nullptr) CFRelease(value);
  CFRelease(url);
  return bytes;
}

}  // namespace

std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return std::nullopt;
  VolumeCapacity capacity;
  capacity.available = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_bsize);
  capacity.availableForImportantUsage = availableForImportantUsage(folder);
  return capacity;
}

}  // namespace basalt::host
