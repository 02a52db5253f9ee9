#pragma once

#include <string>
#include <string_view>

// User-visible texts that more than one service's error raises with the same
// words. Each error type's message function takes its text from here, so the
// wording lives in one place.
namespace basalt::shared_messages {

// A program of the wrapper runs where the operation needs it closed.
std::string closeWrapperPrograms();

// The system is older than the one the launcher needs (the front ends' issue
// and the installation's refusal say it alike).
std::string updateMacOS();

// The Linux machine has no Wine that runs.
std::string installWine();
// The machine's Wine is older than the launcher needs; `version` as the Wine
// names it ("7.0").
std::string updateWine(std::string_view version);
// The machine's Wine (or its kernel) cannot run 32-bit Windows programs.
std::string enable32BitWindowsPrograms();

// An archive or a binary inside it is not laid out as expected; `detail` is
// a complete sentence of its own.
std::string unexpectedArchiveLayout(std::string_view detail);

}  // namespace basalt::shared_messages
