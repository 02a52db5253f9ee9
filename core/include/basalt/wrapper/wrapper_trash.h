#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/file_lock.h"

namespace basalt {

// Where the wrapper's operations put what they have finished with, so that
// its removal leaves their path: the folder ".trash" below the runtime
// folder, on the wrapper's volume, which a tree enters by a rename and
// leaves through a removal on a background thread of this object. Only
// trees that hold nothing of the user's go there: a build's staging root
// once its swap is complete, with the old wrapper whose prefix has moved out.
//
// Each tree in the trash is claimed by an advisory lock on a file beside it,
// "<name>.claim", from before it enters until it is gone, so that no two
// removers, in this or another launcher process, ever work on one tree. The
// claim ends with the process, so what a killed launcher left is taken up
// again by the next start.
class WrapperTrash {
 public:
  explicit WrapperTrash(const AppPaths& live) : folder_(live.runtimeDir() / ".trash") {}
  // Stops the removal before its next entry and waits for the thread, which
  // takes at most one file's removal; what is left stays for a later start.
  ~WrapperTrash() = default;
  WrapperTrash(const WrapperTrash&) = delete;
  WrapperTrash& operator=(const WrapperTrash&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Moves `tree`, an entry of the runtime folder, into the trash and has it
  // removed in the background. Where it cannot move there, it is removed
  // here and now instead; what cannot be removed stays. Never throws.
  void discard(const std::filesystem::path& tree) noexcept;

  // Has every tree in the trash that no remover claims removed in the
  // background: what a launcher killed, or quit before its removal ended,
  // left there. For the start-up recovery. Never throws.
  void takeUpLeftovers() noexcept;

  // Waits until every tree handed to this object has been removed, or has
  // failed to be and stays for a later start; false when `stop` came first.
  bool waitUntilEmptied(std::stop_token stop);

  // Called on the removal thread with each tree just before its removal.
  // Empty in the product; tests use it to hold the removal or to end the
  // process there.
  using RemovalHook = std::function<void(const std::filesystem::path& tree)>;
  void setRemovalHook(RemovalHook hook);

 private:
  // A tree in the trash with the claim that this process holds on it.
  struct Claimed {
    std::filesystem::path tree;
    host::FileLock claim;
  };

  std::filesystem::path claimFileOf(const std::filesystem::path& tree) const;
  // Claims a new name in the trash and renames `tree` to it; throws the
  // file system's errors, with `tree` left where it was.
  Claimed moveIn(const std::filesystem::path& tree) const;
  // Queues a claimed tree for the removal thread, started on first use.
  void hand(Claimed claimed);
  void removeQueued(const std::stop_token& stop);
  // Removes the tree, then its claim file, unless stopped first.
  void removeClaimed(Claimed claimed, const std::stop_token& stop) const;

  const std::filesystem::path folder_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Claimed> queue_;
  bool removing_ = false;
  RemovalHook removalHook_;
  // Last, so that it stops and is joined before the rest goes.
  std::jthread remover_;
};

}  // namespace basalt
