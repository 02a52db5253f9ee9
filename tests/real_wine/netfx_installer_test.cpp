// The .NET installer stand-ins under the Windows versions that the launcher
// sets for them: what they leave is what the launcher's .NET detection reads,
// and Wine hands their exit code 3010 (restart required) on as its low byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basalt/game/most_compatibility.h"
#include "real_wine/stand_in_record.h"
#include "real_wine/wine_prefix.h"

namespace real_wine {
namespace {

using NetFxInstallerTest = RealWineTest;
using basalt::MostCompatibility;

constexpr const char* kNetFx40 = "C:\\dotNetFx40_Full_x86_x64.exe";
constexpr const char* kNetFx48 = "C:\\ndp48-x86-x64-allos-enu.exe";
constexpr int kRestartRequired = 3010 & 0xff;     // 194
constexpr int kRequirementsNotMet = 5100 & 0xff;  // 236
const std::vector<std::string> kSilentFlags = {"/q", "/norestart"};

// The launcher edits user.reg directly, which holds only while no Wine
// server of the prefix runs: a running server neither sees the edit nor
// keeps it.
void switchWindowsVersion(const char* version) {
  WinePrefix::waitUntilIdle();
  MostCompatibility::setInstallerWindowsVersion(version, WinePrefix::paths());
}

TEST_F(NetFxInstallerTest, InstallTheRuntimeThatTheLauncherDetects) {
  const auto& paths = WinePrefix::paths();
  WinePrefix::install("dotNetFx40_Full_x86_x64.exe", kNetFx40);
  WinePrefix::install("ndp48-x86-x64-allos-enu.exe", kNetFx48);
  StandInRecord netfx40(WinePrefix::onDriveC(kNetFx40));
  StandInRecord netfx48(WinePrefix::onDriveC(kNetFx48));
  ASSERT_FALSE(MostCompatibility::hasRuntime(paths)) << "a fresh prefix has Wine's placeholder mscoree.dll";

  switchWindowsVersion("winxp64");
  EXPECT_EQ(WinePrefix::run(kNetFx48, kSilentFlags), kRequirementsNotMet);
  EXPECT_EQ(netfx48.value("windows_version"), "5.2.3790");
  EXPECT_EQ(netfx48.value("refused"), "windows_too_old");

  EXPECT_EQ(WinePrefix::run(kNetFx40, kSilentFlags), kRestartRequired);
  EXPECT_EQ(netfx40.value("windows_version"), "5.2.3790");
  EXPECT_EQ(netfx40.values("argv[1]"), std::vector<std::string>{"/q"});
  EXPECT_EQ(netfx40.value("exit"), "3010");
  WinePrefix::waitUntilIdle();
  EXPECT_TRUE(MostCompatibility::hasRuntime(paths));
  EXPECT_FALSE(MostCompatibility::hasRequiredVersion(paths)) << ".NET 4.0 registers no release number";

  switchWindowsVersion("win7");
  EXPECT_EQ(WinePrefix::run(kNetFx48, kSilentFlags), kRestartRequired);
  EXPECT_EQ(netfx48.value("windows_version"), "6.1.7601");
  EXPECT_EQ(netfx48.value("registered"), "4.8.03761");
  EXPECT_NE(WinePrefix::registryValue("HKLM\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", "Release")
                .find("REG_DWORD    0x80eb1"),
            std::string::npos);
  WinePrefix::waitUntilIdle();
  EXPECT_TRUE(MostCompatibility::hasRequiredVersion(paths));

  MostCompatibility::restoreWindowsVersion(paths);
}

}  // namespace
}  // namespace real_wine
