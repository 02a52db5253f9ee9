/*
 * Reads the short version and build strings from an Info.plist, treating any read or parse failure
 * as a version with neither set.
 */
#include "basalt/foundation/bundle_version.h"

#include "basalt/support/atomic_file.h"
#include "basalt/support/decimal_integer.h"
#include "basalt/support/plist.h"

namespace basalt {

// When the build is absent or decimalInteger gives no value, the result is 0.
int64_t BundleVersion::buildNumber() const { return build ? decimalInteger(*build).value_or(0) : 0; }

BundleVersion BundleVersion::read(const std::filesystem::path& infoPlist) {
  BundleVersion version;
  try {
    const plist::Node info = plist::parse(readFile(infoPlist));
    version.shortVersion = plist::stringForKey(info.get(), "CFBundleShortVersionString");
    version.build = plist::stringForKey(info.get(), "CFBundleVersion");
  } catch (const std::exception&) {
    // An unreadable Info.plist names no version.
  }
  return version;
}

}  // namespace basalt
