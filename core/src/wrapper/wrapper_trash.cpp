#include "basalt/wrapper/wrapper_trash.h"

#include <exception>
#include <set>
#include <string>
#include <system_error>

#include "basalt/support/uuid.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClaimSuffix = ".claim";

// Removes `entry` with everything below it, one entry at a time so that a
// stop request ends it between two of them, and never following a link: a
// link below the tree goes, what it points to stays. What cannot be removed
// stays. False when stopped.
bool removeTree(const fs::path& entry, bool isDirectory, const std::stop_token& stop) {
  std::error_code error;
  if (isDirectory) {
    for (fs::directory_iterator it(entry, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      if (stop.stop_requested()) return false;
      std::error_code typeError;
      const bool below = !it->is_symlink(typeError) && it->is_directory(typeError);
      if (!removeTree(it->path(), below, stop)) return false;
    }
  }
  fs::remove(entry, error);
  return true;
}

// Whether `folder` is a directory itself, not a link that leads elsewhere.
bool isRealDirectory(const fs::path& folder) {
  std::error_code error;
  return fs::symlink_status(folder, error).type() == fs::file_type::directory;
}

}  // namespace

void WrapperTrash::discard(const fs::path& tree) noexcept {
  try {
    hand(moveIn(tree));
    return;
  } catch (const std::exception&) {
    // The tree stays on the operation's path, as it did before the trash.
  }
  std::error_code ignored;
  fs::remove_all(tree, ignored);
}

void WrapperTrash::takeUpLeftovers() noexcept {
  if (!isRealDirectory(folder_)) return;
  // A tree and its claim go by one name; a claim without its tree is what a
  // removal ended by a kill after the tree had gone left.
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.ends_with(kClaimSuffix)) name.resize(name.size() - kClaimSuffix.size());
    if (!name.empty()) names.insert(std::move(name));
  }
  for (const std::string& name : names) {
    try {
      const fs::path tree = folder_ / name;
      // Refused while a remover, here or in another launcher, has it.
      std::optional<host::FileLock> claim = host::FileLock::tryAcquire(claimFileOf(tree));
      if (claim) hand(Claimed{tree, std::move(*claim)});
    } catch (const std::exception&) {
      // Left for a later start.
    }
  }
}

bool WrapperTrash::waitUntilEmptied(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [this] { return queue_.empty() && !removing_; });
}

void WrapperTrash::setRemovalHook(RemovalHook hook) {
  const std::lock_guard lock(mutex_);
  removalHook_ = std::move(hook);
}

fs::path WrapperTrash::claimFileOf(const fs::path& tree) const {
  return folder_ / (tree.filename().string() + std::string(kClaimSuffix));
}

WrapperTrash::Claimed WrapperTrash::moveIn(const fs::path& tree) const {
  fs::create_directory(folder_);
  // A link in the trash's place would lead the removal elsewhere.
  if (!isRealDirectory(folder_)) {
    throw fs::filesystem_error("the trash is no directory", folder_, std::make_error_code(std::errc::not_a_directory));
  }
  const fs::path entry = folder_ / makeUUIDString();
  // The claim comes first: a tree in the trash is never without one.
  std::optional<host::FileLock> claim = host::FileLock::tryAcquire(claimFileOf(entry));
  if (!claim) {
    throw fs::filesystem_error("claimed by another remover", entry, std::make_error_code(std::errc::file_exists));
  }
  try {
    fs::rename(tree, entry);
  } catch (const std::exception&) {
    std::error_code ignored;
    fs::remove(claimFileOf(entry), ignored);
    throw;
  }
  return Claimed{entry, std::move(*claim)};
}

void WrapperTrash::hand(Claimed claimed) {
  const std::lock_guard lock(mutex_);
  // Started before the tree is queued: a queue without a thread would never
  // empty.
  if (!remover_.joinable()) remover_ = std::jthread([this](std::stop_token stop) { removeQueued(stop); });
  queue_.push_back(std::move(claimed));
  changed_.notify_all();
}

void WrapperTrash::removeQueued(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [this] { return !queue_.empty(); }) && !stop.stop_requested()) {
    Claimed next = std::move(queue_.front());
    queue_.pop_front();
    removing_ = true;
    const RemovalHook hook = removalHook_;
    lock.unlock();
    if (hook) hook(next.tree);
    removeClaimed(std::move(next), stop);
    lock.lock();
    removing_ = false;
    changed_.notify_all();
  }
}

void WrapperTrash::removeClaimed(Claimed claimed, const std::stop_token& stop) const {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(claimed.tree, error).type();
  if (!removeTree(claimed.tree, type == fs::file_type::directory, stop)) return;
  // The claim goes only after its tree, and while it is still held: a
  // claim file that another remover finds then names a tree already gone.
  if (fs::symlink_status(claimed.tree, error).type() == fs::file_type::not_found) {
    fs::remove(claimFileOf(claimed.tree), error);
  }
}

}  // namespace basalt
