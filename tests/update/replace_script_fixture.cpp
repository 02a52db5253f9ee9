/*
 * Gives the replace-script tests their helpers. endedProcess() yields a launcher pid that has
 * already ended, and treeOf() snapshots a folder's contents for comparison. The fixture builds and
 * runs the script through the real AppUpdater. tools and environment are read only when a script
 * is built or run, so tests may replace them after construction.
 */
#include "replace_script_fixture.h"

#include "app_fixture.h"
#include "basalt/download/downloader.h"
#include "basalt/update/app_updater.h"

namespace updatetest {
namespace fs = std::filesystem;

pid_t endedProcess() {
  auto child = basalt::ChildProcess::start(basalt::ProcessSpec{.executable = "/bin/true"});
  // wait() reaps the child before its pid is returned.
  child.wait();
  return child.pid();
}

std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Folders map to "/", so an empty folder differs from a missing one and from an empty file.
    tree[name] = entry.is_directory() ? "/" : testkit::readFile(entry.path());
  }
  return tree;
}

ReplaceScriptFixture::ReplaceScriptFixture()
    : root(dir / "it's a \"quoted\" back\\slash dir"),
      stubs(root / "tool's \"box\"\\", testkit::StubbedTools::updateInstallation),
      tools(stubs.tools()),
      target(root / "My Apps" / "Treadbox.app"),
      stageDir(root / "updates" / "stage-1"),
      stagedApp(stageDir / "Treadbox.app") {
  makeApp(target, "com.local.treadbox", "old");
  makeApp(stagedApp, "com.local.treadbox", "new");
}

std::string ReplaceScriptFixture::buildScript(pid_t launcher, bool needsAdmin, const fs::path& stage) const {
  // Only the tools are set up for this updater; the script is built from them, the launcher pid
  // and the paths.
  const basalt::AppUpdater updater(std::nullopt, basalt::Downloader(basalt::HttpSession()), tools);
  return updater.buildReplaceScript(launcher, stage / "Treadbox.app", target, stage, needsAdmin);
}

basalt::ProcessResult ReplaceScriptFixture::runScript(pid_t launcher, bool needsAdmin, const fs::path& stage) {
  // The script is written into the staging folder it swaps from, as the updater does.
  const fs::path script = stage / "apply-update.sh";
  testkit::writeFile(script, buildScript(launcher, needsAdmin, stage));
  return basalt::runToCompletion(
      basalt::ProcessSpec{.executable = "/bin/sh", .arguments = {script.string()}, .environment = environment});
}

bool ReplaceScriptFixture::leftovers() const {
  return fs::exists(freshCopy()) || fs::exists(discarded()) || fs::exists(previousApp());
}

}  // namespace updatetest
