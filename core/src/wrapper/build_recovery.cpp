// Start-up recovery of wrapper builds that did not finish: a launcher that
// died in the middle of a swap (killed, crashed, power lost) may have left
// the old wrapper, and with it the user's prefix, in a staging root. Before
// anything else touches the wrapper, those are put back where the launcher
// looks for them.

#include "basalt/wrapper/build_recovery.h"

#include <exception>

#include "staging_root.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// What a staging root left by an interrupted build holds, and what the live
// place holds next to it.
struct Leftover {
  const StagingRoot& staging;
  const AppPaths& live;
  std::optional<SwapJournal> journal;

  bool hasPreviousWrapper() const { return entryExists(staging.previousWrapper()); }
  bool hasSavedPrefix() const { return entryExists(staging.savedPrefix()); }
  bool liveExists() const { return entryExists(live.wrapperApp()); }
  // The live wrapper is the new one of this root's unfinished swap.
  bool liveIsThisBuilds() const {
    return journal && host::fileIdentity(live.wrapperApp()) == std::optional(journal->newWrapper);
  }
};

enum class Outcome { nothingToRestore, restored, keptAsBackup };

// Puts the old wrapper back as it was before the swap began, when the
// staging root holds it; throws the file system's errors.
Outcome recover(const Leftover& leftover) {
  const AppPaths& live = leftover.live;
  if (!leftover.hasPreviousWrapper()) {
    // No old wrapper was moved aside. A new wrapper of an unfinished first
    // build holds at most a prefix made moments ago (every exclusive
    // operation recovers before it runs anything in the wrapper, so nothing
    // of the user's reached it); without it the next installation starts
    // cleanly.
    if (leftover.liveIsThisBuilds()) fs::remove_all(live.wrapperApp());
    return Outcome::nothingToRestore;
  }
  if (!leftover.liveExists()) {
    fs::rename(leftover.staging.previousWrapper(), live.wrapperApp());
    return Outcome::restored;
  }
  if (leftover.liveIsThisBuilds()) {
    // The swap stopped half-way. A prefix carried into the new wrapper goes
    // back into the old one first, then the old wrapper takes its place.
    if (leftover.journal->carriesPrefix && !leftover.hasSavedPrefix()) {
      if (!entryExists(live.winePrefixDir())) return Outcome::keptAsBackup;
      fs::rename(live.winePrefixDir(), leftover.staging.savedPrefix());
    }
    fs::remove_all(live.wrapperApp());
    fs::rename(leftover.staging.previousWrapper(), live.wrapperApp());
    return Outcome::restored;
  }
  // Another wrapper is live. A prefix still waiting here is never deleted;
  // an old wrapper without one holds nothing of the user's.
  return leftover.hasSavedPrefix() ? Outcome::keptAsBackup : Outcome::nothingToRestore;
}

void logBackup(const WrapperLogHandler& onLog, const StagingRoot& staging) {
  if (onLog) onLog("Не удалось восстановить обёртку. Резервные файлы находятся в " + staging.root().string() + ".");
}

}  // namespace

ExclusiveOperation BuildRecovery::beginExclusive(const WrapperLogHandler& onLog) {
  ExclusiveOperation exclusive = context_.beginExclusive();
  recoverStagingRoots(onLog);
  return exclusive;
}

bool BuildRecovery::recoverInterruptedBuilds(const WrapperLogHandler& onLog) {
  if (!entryExists(context_.paths().runtimeDir())) return true;
  const std::optional<ExclusiveOperation> exclusive = context_.tryBeginExclusive();
  // Another operation, maybe in another process, is at work on the wrapper.
  if (!exclusive) return false;
  recoverStagingRoots(onLog);
  trash_.takeUpLeftovers();
  return true;
}

void BuildRecovery::recoverStagingRoots(const WrapperLogHandler& onLog) const {
  std::vector<StagingRoot> roots;
  std::error_code error;
  for (fs::directory_iterator it(context_.paths().runtimeDir(), error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (StagingRoot::isStagingRootName(it->path().filename().string()) && it->is_directory(error) &&
        !it->is_symlink(error)) {
      roots.emplace_back(it->path());
    }
  }
  for (const StagingRoot& staging : roots) {
    Outcome outcome = Outcome::keptAsBackup;
    try {
      outcome = recover(Leftover{staging, context_.paths(), SwapJournal::read(staging)});
    } catch (const std::exception&) {
      outcome = Outcome::keptAsBackup;
    }
    if (outcome == Outcome::keptAsBackup) {
      logBackup(onLog, staging);
      continue;
    }
    if (outcome == Outcome::restored && onLog) {
      onLog("Восстановлена прежняя обёртка с Wine-префиксом после прерванной сборки (" + staging.root().string() +
            ").");
    }
    trash_.discard(staging.root());
  }
}

}  // namespace basalt
