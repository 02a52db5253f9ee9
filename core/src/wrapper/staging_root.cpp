/*
 * Names staging roots and keeps the swap journal. A fresh root gets a unique name below the live
 * runtime directory, and that prefix identifies it later. The journal is a small JSON note kept in
 * the root. It is read back strictly, so only a complete note with the right types counts.
 */
#include "staging_root.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "basalt/support/atomic_file.h"
#include "basalt/support/json_integer.h"
#include "basalt/support/uuid.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPrefix = ".rebuild-";
constexpr const char* kJournalName = "swap.journal";
}  // namespace

StagingRoot StagingRoot::fresh(const AppPaths& live) {
  return StagingRoot(live.runtimeDir() / (std::string(kPrefix) + makeUUIDString()));
}

bool StagingRoot::isStagingRootName(std::string_view name) {
  // There must be something after the prefix: ".rebuild-x" matches, but a bare ".rebuild-" does
  // not.
  return name.size() > kPrefix.size() && name.starts_with(kPrefix);
}

void SwapJournal::write(const StagingRoot& staging) const {
  nlohmann::json note{
      {"newWrapper",
       {{"device", newWrapper.device},
        {"inode", newWrapper.inode},
        {"generation", newWrapper.generation},
        {"birthSeconds", newWrapper.birthSeconds},
        {"birthNanoseconds", newWrapper.birthNanoseconds}}},
      {"carriesPrefix", carriesPrefix},
  };
  writeFileAtomically(staging.root() / kJournalName, note.dump() + "\n");
}

std::optional<SwapJournal> SwapJournal::read(const StagingRoot& staging) noexcept {
  try {
    auto note = nlohmann::json::parse(readFile(staging.root() / kJournalName));
    const auto& wrapper = note.at("newWrapper");
    // Every number exactly as written, or no journal at all: a note that
    // anything could have damaged never names a wrapper it did not make.
    const auto device = jsonInteger<unsigned long long>(wrapper.at("device"));
    const auto inode = jsonInteger<unsigned long long>(wrapper.at("inode"));
    const auto generation = jsonInteger<unsigned long long>(wrapper.at("generation"));
    const auto birthSeconds = jsonInteger<long long>(wrapper.at("birthSeconds"));
    const auto birthNanoseconds = jsonInteger<long long>(wrapper.at("birthNanoseconds"));
    const auto& carriesPrefix = note.at("carriesPrefix");
    // If jsonInteger rejects any field, or carriesPrefix is not a boolean, the whole journal is
    // refused, never used in part.
    if (!device || !inode || !generation || !birthSeconds || !birthNanoseconds || !carriesPrefix.is_boolean()) {
      return std::nullopt;
    }
    return SwapJournal{
        .newWrapper = {*device, *inode, *generation, *birthSeconds, *birthNanoseconds},
        .carriesPrefix = carriesPrefix.get<bool>(),
    };
  } catch (const std::exception&) {
    // Parse errors, a key that at() cannot find, and any std::exception from reading the file all
    // end here.
    return std::nullopt;
  }
}

// fs::remove throws on a real failure; a journal that is already gone just returns false.
void SwapJournal::remove(const StagingRoot& staging) { fs::remove(staging.root() / kJournalName); }

bool entryExists(const fs::path& entry) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link counts as present; a stat error
  // gives a status that exists() reports as false.
  return fs::exists(fs::symlink_status(entry, error));
}

}  // namespace basalt
