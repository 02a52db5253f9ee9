// treadbox-cli mods through the real binary on a prepared root: the
// catalog opens for the game and is then found open, a running installer
// of it is reported as such, and without the game the catalog's own failure
// comes with its report code.

#include <gtest/gtest.h>

#include <chrono>

#include "cli_runner.h"
#include "prepared_root.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/wait.h"
#include "wrapper_queries/prefix_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::contains;
using cli_test::testbed;

const char* const kCatalogProgram = "/Program Files/Lesta/Most Tanki/Tanki.Most.exe";

// The game in the folder of the shipped manifest's game log.
void installGame(const cli_test::PreparedRoot& root) {
  wrapper_queries::writeGame(root.paths().driveCDir() / "Games/Tanki");
}

// .NET 4.8 as its installer (the fixture's stand-in) leaves it.
void installDotNet(const cli_test::PreparedRoot& root) {
  const std::string installer = "ndp48-x86-x64-allos-enu.exe";
  testkit::writeFile(root.paths().driveCDir() / installer, "MZ");
  root.fixture().setProgramBehaviour(installer, {.lifetimeSeconds = 0, .installs = testkit::Installs::dotNet48});
  const testkit::TestEnvironment environment;
  environment
      .wrapperManager(root.paths(), std::nullopt, std::nullopt, environment.environment().tools,
                      {.frameworkInstallerPoll = 100ms})
      .modCatalog()
      .runFrameworkInstaller(installer, "/q /norestart");
}

TEST(TreadboxCliMods, OpensTheInstalledCatalogThenFindsItOpen) {
  cli_test::PreparedRoot root;
  installGame(root);
  installDotNet(root);
  testkit::writeFile(root.paths().driveCDir() / fs::path(kCatalogProgram).relative_path(), "MZ");

  auto result = testbed({"mods", "--support-root", root.supportRoot()});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput,
            "Запуск официального МОСТ.\n"
            "Открываем приложение…\n"
            "Выберите и примените моды в окне МОСТ.\n");
  EXPECT_EQ(root.startedPrograms().back(), kCatalogProgram);

  const size_t startedBefore = root.startedPrograms().size();
  result = testbed({"mods", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "МОСТ уже открыт.\n");
  EXPECT_EQ(root.startedPrograms().size(), startedBefore);

  result = testbed({"state", "--support-root", root.supportRoot()});
  EXPECT_TRUE(contains(result.standardOutput, "МОСТ: Каталог доступен для установленной игры.\n"));
}

TEST(TreadboxCliMods, FindsTheCatalogsInstallerOpen) {
  cli_test::PreparedRoot root;
  installGame(root);
  // The shipped manifest's catalog installer, as Wine shows it.
  auto installer = testkit::WrapperFixture::startStandIn(root.paths(), "C:\\Tanki.Most.Setup.exe");
  ASSERT_TRUE(testkit::waitUntil([&] {
    return contains(testbed({"state", "--support-root", root.supportRoot()}).standardOutput,
                    "МОСТ: Завершите установку в открытом окне.");
  }));

  const auto result = testbed({"mods", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "Установщик МОСТ уже открыт.\n");
  EXPECT_TRUE(root.startedPrograms().empty());
}

TEST(TreadboxCliMods, WithoutTheGameFailsWithTheCatalogsReportCode) {
  cli_test::PreparedRoot root;
  const auto result = testbed({"mods", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "Для МОСТ нужно подготовить совместимое окружение. (код: mods_compatibility)\n");
  EXPECT_TRUE(root.startedPrograms().empty());
}

}  // namespace
