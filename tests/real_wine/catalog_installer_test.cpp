// The mod catalog's installer stand-in installs the catalog where the
// launcher looks for it, registers it, lists the publisher launcher's game as
// the catalog's client and hands over to the catalog.
#include <gtest/gtest.h>

#include <vector>

#include "basalt/game/most_compatibility.h"
#include "real_wine/stand_in_record.h"
#include "real_wine/wine_prefix.h"
#include "testkit/temp_dir.h"

namespace real_wine {
namespace {

using CatalogInstallerTest = RealWineTest;
using basalt::MostCompatibility;

constexpr const char* kInstallerPath = "C:\\Tanki.Most.Setup.exe";
constexpr const char* kCatalogFolder = "C:\\Program Files\\Lesta\\Most Tanki";
constexpr const char* kCatalogPath = "C:\\Program Files\\Lesta\\Most Tanki\\Tanki.Most.exe";
constexpr const char* kUninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1";

TEST_F(CatalogInstallerTest, InstallsRegistersAndHandsOverToTheCatalog) {
  // The game as the publisher's launcher registered it.
  testkit::writeFile(WinePrefix::onDriveC("C:\\Program Files\\Lesta\\GameCenter\\preferences.xml"),
                     "<protocol><application><games_manager><games><game><working_dir>C:\\Games\\Tanki</working_dir>"
                     "</game></games></games_manager></application></protocol>\n");
  WinePrefix::install("Tanki.Most.Setup.exe", kInstallerPath);
  StandInRecord catalog(WinePrefix::onDriveC(kCatalogPath));
  catalog.discard();

  EXPECT_EQ(WinePrefix::run(kInstallerPath, {"/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES"}), 0);

  StandInRecord installer(WinePrefix::onDriveC(kInstallerPath));
  EXPECT_EQ(installer.value("started"), kCatalogPath);
  ASSERT_TRUE(catalog.waitFor("windows_version")) << "the handed-over catalog did not start";
  EXPECT_EQ(catalog.value("argv[0]"), kCatalogPath);
  EXPECT_NE(WinePrefix::registryValue(kUninstallKey, "InstallLocation")
                .find(std::string("REG_SZ    ") + kCatalogFolder + "\\"),
            std::string::npos);
  EXPECT_EQ(MostCompatibility::activeClientPath(WinePrefix::paths()), "C:\\Games\\Tanki");

  EXPECT_TRUE(catalog.quit());
  WinePrefix::waitUntilIdle();
  EXPECT_EQ(MostCompatibility::registeredDirectories(WinePrefix::paths()),
            std::vector{WinePrefix::onDriveC(kCatalogFolder)});
}

}  // namespace
}  // namespace real_wine
