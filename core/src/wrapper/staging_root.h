#pragma once

// Where a wrapper build works, and the note it leaves there while it swaps
// the new wrapper in. Both the build and the start-up recovery read this
// layout: the recovery decides from it what a build that died left behind.

#include <filesystem>
#include <optional>
#include <string_view>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/file_identity.h"

namespace basalt {

// A staging root, `runtimeDir` + ".rebuild-<UUID>", and its places.
class StagingRoot {
 public:
  // A root with a new name below the live layout's runtime directory
  // (not created).
  static StagingRoot fresh(const AppPaths& live);
  explicit StagingRoot(std::filesystem::path root) : root_(std::move(root)), paths_(root_) {}

  // Whether a directory entry's name is that of a staging root.
  static bool isStagingRootName(std::string_view name);

  const std::filesystem::path& root() const { return root_; }
  // The layout inside the root, where the new wrapper is assembled.
  const AppPaths& paths() const { return paths_; }
  // Where the old wrapper waits during the swap.
  std::filesystem::path previousWrapper() const { return root_ / "PreviousWrapper.app"; }
  // The user's prefix while it waits inside the old wrapper.
  std::filesystem::path savedPrefix() const { return previousWrapper() / "Contents/SharedSupport/prefix"; }

 private:
  std::filesystem::path root_;
  AppPaths paths_;
};

// The note a build writes into its staging root just before it moves the
// live wrapper aside and removes once the swap is complete: which directory
// is the new wrapper (so that a recovery can tell it from any other wrapper
// at the live place) and whether the user's prefix is being carried over.
struct SwapJournal {
  host::FileIdentity newWrapper;
  bool carriesPrefix = false;

  // Written atomically; throws the file system's errors.
  void write(const StagingRoot& staging) const;
  // Nullopt when there is no readable note.
  static std::optional<SwapJournal> read(const StagingRoot& staging) noexcept;
  // Throws the file system's errors.
  static void remove(const StagingRoot& staging);
};

// Whether an entry exists, without following a link that it may be.
bool entryExists(const std::filesystem::path& entry);

}  // namespace basalt
