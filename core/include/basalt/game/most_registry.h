#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the mod catalog's needs look like in Wine's registry files, as pure
// functions from file text to answers or to edited text. Edits change only
// the blocks they concern; every other byte stays as it was.
namespace basalt::most_registry {

// Whether system.reg registers the .NET Framework 4 full profile with a
// release number above 528039 (.NET Framework 4.8 or later).
bool registersNetFramework48(std::string_view systemReg);

// system.reg without the "Install", "Release" and "Version" values of every
// key under Microsoft\\NET Framework Setup\\NDP\\v4.
std::string withoutNetFramework4Registration(std::string_view systemReg);

// The whole "Version" line of the first [Software\\Wine] block of user.reg.
std::optional<std::string> windowsVersionLine(std::string_view userReg);

// user.reg with the "Version" lines of the first [Software\\Wine] block
// replaced by `versionLine` (or removed when it is absent). Without such a
// block, a present line gets a new block at the end of the file. The line is
// added after the block's last line, ahead of the file's closing line break,
// so that it stays inside its block. Throws std::invalid_argument for a line
// that contains a line break.
std::string withWindowsVersionLine(std::string_view userReg, const std::optional<std::string>& versionLine);

// The mod catalog's install folder (a Windows path, doubled backslashes
// undone) from its uninstall key in system.reg or user.reg.
std::optional<std::string> mostInstallLocation(std::string_view registry);

}  // namespace basalt::most_registry
