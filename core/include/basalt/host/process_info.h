#pragma once

// Facts about running processes as the kernel records them: whether a
// process still runs and the argument vector it runs with.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace basalt::host {

// True while the process exists and has not ended; a process that has ended
// but was not yet reaped by its parent counts as ended.
bool processIsAlive(pid_t pid);

// The process's argument vector, argv[0] first, each entry decoded as UTF-8
// with invalid bytes replaced. A program may rewrite its own vector (Wine
// puts the Windows program's path into argv[0]); this is what it shows now.
// Nullopt when the process is gone or its arguments cannot be read.
std::optional<std::vector<std::string>> processArguments(pid_t pid);

// A process's environment: each variable's name and value as the process
// was started with them (a process may change its own copy later, which is
// not seen here), the bytes as they are, so that a value compares equal to
// the same spelling. Entries without "=" are left out. Nullopt when the
// process has ended (reaped or not) or its environment cannot be read
// (another user's process).
std::optional<std::map<std::string, std::string>> processEnvironment(pid_t pid);

// The variables of NUL-separated "NAME=value" strings, up to the first empty
// string; a later entry of the same name replaces an earlier one.
std::map<std::string, std::string> parseEnvironmentStrings(std::string_view strings);

// The argument strings of a KERN_PROCARGS2 record (the macOS kernel's copy
// of a process's arguments): a 32-bit argument count in host byte order, the
// executable path ending in NUL, NUL padding, then the argument strings, each
// ending in NUL, then the environment. At most `count` strings are taken;
// the first one starts at the first byte after the padding. A record of 4
// bytes or less, a count below 1 or a record holding only the executable
// path gives an empty list. Pure, so that it is testable on every system.
std::vector<std::string> parseProcArgs2(std::span<const std::byte> record);
// The environment of the same record: the strings after the `count`
// argument strings up to the first empty one, as parseEnvironmentStrings
// reads them. Empty when the record holds no environment.
std::map<std::string, std::string> parseProcArgs2Environment(std::span<const std::byte> record);

}  // namespace basalt::host
