/*
 * Checks what treadbox-cli state prints as an installation advances, through the real binary on a
 * simulated Mac. The first test runs on an empty support root and requires that state writes
 * nothing there. The second starts from a PreparedRoot, takes the publisher's launcher away and
 * back, then adds a game with its version, mod packages, the launcher's preferences and a catalog
 * configuration, reading the state after each change. Lines are matched with contains, so the
 * output may hold more lines than those checked.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "prepared_root.h"
#include "testkit/temp_dir.h"
#include "wrapper_queries/prefix_fixture.h"

namespace {

namespace fs = std::filesystem;
using cli_test::cli;
using cli_test::contains;
using cli_test::testbed;

TEST(TreadboxCliState, AnEmptySupportRootWaitsForTheInstallationAndStaysEmpty) {
  testkit::TempDir root;
  // The simulated machine is both an Intel chip and without Rosetta 2, so the state has to pick
  // one issue and button for that combination.
  auto result = testbed({"state", "--support-root", root.path().string()}, {.chip = "x86_64", .rosetta = false});
  EXPECT_EQ(result.status, 0) << result.standardError;
  // An Intel Mac without Rosetta 2: the window would show the same issue
  // and button.
  for (const char* line :
       {"Установка: обёртка не установлена\n", "Главная кнопка: «Подготовить Mac»\n",
        "Mac: Для игры нужен Mac с чипом Apple серии M.\n", "Игра: Ожидает установки\n",
        "Моды: Сначала установите игру\n", "МОСТ: Установите «Мир танков», чтобы открыть каталог.\n"}) {
    EXPECT_TRUE(contains(result.standardOutput, line));
  }
  // The support root starts empty and must still be empty afterwards, so state may read but never
  // create folders or files.
  EXPECT_TRUE(fs::is_empty(root.path())) << "state creates nothing";
}

// One installation walked through its stages, the state read after each.
TEST(TreadboxCliState, FollowsTheInstallationFromPrefixToGameWithModsAndAnotherCatalogClient) {
  cli_test::PreparedRoot root;
  const fs::path launcher = root.launcherFolder() / "lgc.exe";
  // The launcher moves to another place under drive_c, which leaves the prefix ready without an
  // installed launcher and keeps the file at hand to put back.
  fs::rename(launcher, root.paths().driveCDir() / "lgc.exe.away");
  // Each call runs a new CLI process, so every reading reflects the files as they are at that
  // moment.
  auto state = [&] { return testbed({"state", "--support-root", root.supportRoot()}); };

  auto result = state();
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(contains(result.standardOutput, "Установка: префикс Wine готов, Lesta Game Center не установлен\n"));
  EXPECT_TRUE(contains(result.standardOutput, "Игра: Ожидает установки\n"));

  // Putting lgc.exe back at its default place makes the state report the launcher installed, with
  // its Windows path.
  fs::rename(root.paths().driveCDir() / "lgc.exe.away", launcher);
  result = state();
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(contains(result.standardOutput,
                       "Установка: Lesta Game Center установлен: C:\\Program Files\\Lesta\\GameCenter\\lgc.exe\n"));
  EXPECT_TRUE(contains(result.standardOutput, "Игра: Доступна в Lesta Game Center\n"));
  EXPECT_TRUE(contains(result.standardOutput, "Моды: Сначала установите игру\n"));

  // The game where the publisher's launcher registered it, two mod packages
  // for its version, and a catalog set to another client.
  const fs::path game = root.paths().driveCDir() / "Games/Tanki";
  wrapper_queries::writeGame(game, "1.36.0.123");
  testkit::writeFile(game / "paths.xml",
                     "<root>\n<Paths>\n<Path mask=\"*.mtmod\">./mods/1.36.0.123</Path>\n</Paths>\n</root>\n");
  testkit::writeFile(game / "mods/1.36.0.123/a.mtmod", "a");
  testkit::writeFile(game / "mods/1.36.0.123/sub/b.mtmod", "b");
  testkit::writeFile(game / "mods/1.36.0.123/notes.zip", "c");
  // The launcher registers the game at C:\Games\Tanki while the catalog's configuration below
  // names C:\Games\Other, which yields the line about another client selected in the catalog.
  testkit::writeFile(root.launcherFolder() / "preferences.xml",
                     wrapper_queries::launcherPreferences({R"(C:\Games\Tanki)"}, R"(C:\Games\Tanki)"));
  testkit::writeFile(root.paths().driveCDir() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config",
                     wrapper_queries::mostConfig({R"(C:\Games\Other)"}, 0));
  result = state();
  EXPECT_EQ(result.status, 0) << result.standardError;
  // The game folder is expected in canonical form, the form that state prints it in.
  for (const std::string& line :
       {std::string("Игра: Установлена · 1.36.0.123\n"), "Папка игры: " + fs::canonical(game).string() + "\n",
        std::string("Моды: Пакетов для версии 1.36.0.123 — 2\n"),
        std::string("МОСТ: Установите компоненты Microsoft и официальный каталог модификаций.\n"),
        std::string("Клиент в МОСТ: в МОСТ выбран другой клиент, в Lesta Game Center — C:\\Games\\Tanki\n")}) {
    EXPECT_TRUE(contains(result.standardOutput, line));
  }
}

}  // namespace
