#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "cli_runner.h"
#include "prepared_root.h"
#include "testkit/http_server.h"
#include "testkit/manifest_text.h"
#include "testkit/temp_dir.h"
#include "testkit/tree_digest.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using cli_test::cli;
using cli_test::contains;
using cli_test::testbed;

// Without a prefix there is nothing to keep: a first installation checks the
// Mac, which a rebuild does not, so it goes through `install`.
TEST(TreadboxCliRebuild, WithoutAPrefixRefusesAndFetchesNothing) {
  testkit::TempDir root;
  auto result = cli({"rebuild", "--support-root", root.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError,
            "Обёртка не установлена, пересобирать нечего. Сначала установите игру: treadbox-cli install.\n");
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// An old wrapper that a killed rebuild left in the trash goes at the next
// command, which waits for its removal before it exits.
TEST(TreadboxCliRebuild, TheNextCommandRemovesWhatAKilledRebuildLeftInTheTrashBeforeItExits) {
  cli_test::PreparedRoot root;
  const fs::path trash = root.paths().runtimeDir() / ".trash";
  const std::string name = "1F2E3D4C-5B6A-4798-8A9B-0C1D2E3F4A5B";
  // An old wrapper's thousands of files: their removal outlasts the
  // command's own work.
  const fs::path modules = trash / name / "PreviousWrapper.app/Contents/SharedSupport/wine/lib/wine";
  for (int i = 0; i < 20'000; ++i) {
    testkit::writeFile(modules / ("group" + std::to_string(i / 200)) / ("module" + std::to_string(i) + ".dll"), "MZ");
  }
  testkit::writeFile(trash / (name + ".claim"), "");

  auto result = testbed({"state", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(fs::is_empty(trash));
  EXPECT_TRUE(fs::exists(root.paths().driveCDir() / "Program Files/Lesta/GameCenter/lgc.exe"));
}

// The bundle's release configuration names placeholder addresses, so here
// the rebuild ends at its download, with the wrapper and prefix untouched.
TEST(TreadboxCliRebuild, HereEndsAtTheDownloadWithTheWrapperUntouched) {
  cli_test::PreparedRoot root;
  const std::string before = testkit::treeDigest(root.paths().wrapperApp());
  auto result = testbed({"rebuild", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.standardOutput, "Скачиваем файлы… Компоненты запуска: 0%\n"));
  EXPECT_TRUE(contains(result.standardError, "(код: operation_failed)\nПодробности: "));
  // Whichever of the batch's sources failed last is named (the release's
  // address or its mirror's).
  EXPECT_TRUE(contains(result.standardError, "placeholder.invalid: Could not resolve host"));
  EXPECT_EQ(testkit::treeDigest(root.paths().wrapperApp()), before);
}

// The CLI on the test bed's Mac, copied into a bundle of its own whose
// components.json fetches the runtime from `server`, where every archive
// stalls after its first bytes.
fs::path cliWithStalledDownloads(const fs::path& folder, testkit::HttpServer& server) {
  const fs::path contents = folder / "Treadbox.app/Contents";
  fs::create_directories(contents / "MacOS");
  fs::copy_file(cli_test::kTestbed, contents / "MacOS/treadbox-cli");
  testkit::Reply stalled = testkit::Reply::bytes(std::string(1 << 20, 'x'));
  stalled.stallAfter = 1024;
  stalled.stall = std::chrono::seconds(60);
  auto stalling = [&](const std::string& file) {
    server.serve("/" + file, stalled);
    return basalt::ComponentDescriptor{.name = file, .file = file, .url = server.url("/" + file)};
  };
  const basalt::ComponentsManifest manifest{.schemaVersion = 1,
                                            .templateArchive = stalling("template.tar.gz"),
                                            .engine = stalling("engine.tar.gz"),
                                            .dxmt = stalling("dxmt.tar.gz"),
                                            .game = testkit::publisherGame(server.url("/LGC_Install.exe"))};
  testkit::writeFile(contents / "Resources/components.json", testkit::manifestText(manifest));
  return contents / "MacOS/treadbox-cli";
}

// Ctrl-C while the runtime downloads: the download's own cancellation ends
// the command as stopped, with the stop's status and words, not as a failure.
TEST(TreadboxCliRebuild, CtrlCDuringTheDownloadEndsAsStoppedWithTheWrapperUntouched) {
  cli_test::PreparedRoot root;
  const std::string before = testkit::treeDigest(root.paths().wrapperApp());
  testkit::HttpServer server;
  testkit::TempDir folder;
  const fs::path cliCopy = cliWithStalledDownloads(folder.path(), server);
  auto child = basalt::ChildProcess::start(basalt::ProcessSpec{
      .executable = "/bin/sh",
      .arguments = {"-c", "exec \"$0\" \"$@\" > \"$OUT\" 2> \"$ERR\"", cliCopy.string(), "rebuild", "--support-root",
                    root.supportRoot()},
      .environment = {{"OUT", (folder / "out").string()}, {"ERR", (folder / "err").string()}},
  });
  ASSERT_TRUE(testkit::waitUntil([&] { return !server.requests({}, "GET").empty(); }, std::chrono::seconds(20)))
      << "the CLI never began to download";

  child.kill(SIGINT);
  const basalt::ProcessResult ended = child.wait();
  EXPECT_FALSE(ended.signaled);
  EXPECT_EQ(ended.status, 130);
  EXPECT_TRUE(contains(testkit::readFile(folder / "out"), "Действие отменено.\n"));
  EXPECT_EQ(testkit::readFile(folder / "err"), "");
  EXPECT_EQ(testkit::treeDigest(root.paths().wrapperApp()), before);
}

}  // namespace
