// The .NET plan on its own: which installers run under which Windows
// version, how their outcome is judged, and what a prefix keeps after a
// failure.

#include <exception>
#include <functional>
#include <string>

#include "basalt/game/most_compatibility.h"
#include "most_test.h"

namespace wrapper_most {
namespace {

namespace fs = std::filesystem;
using basalt::MostCompatibility;
using basalt::WrapperManagerError;
using testkit::Installs;

using DotNetEnvironment = MostTest;

// How the plan ended: the error's kind, and the exit code of the installer
// whose status caused it, nested inside as its cause.
struct Outcome {
  std::optional<WrapperManagerError::Kind> error;
  std::optional<int32_t> installerExitCode;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.error ? WrapperManagerError::message(*outcome.error, {}) : "no error") << ", installer status "
       << (outcome.installerExitCode ? std::to_string(*outcome.installerExitCode) : "none");
}

Outcome outcomeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const WrapperManagerError& error) {
    try {
      std::rethrow_if_nested(error);
    } catch (const WrapperManagerError& cause) {
      return {error.kind(), std::get<WrapperManagerError::CommandFailure>(cause.payload()).exitCode};
    }
    return {error.kind(), std::nullopt};
  }
  return {};
}

TEST_F(DotNetEnvironment, AnInstallerIsJudgedByItsStatusAndARestartRequestCountsAsSuccess) {
  struct Case {
    const char* what;
    testkit::ProgramBehaviour dotNet40;
    testkit::ProgramBehaviour dotNet48;
    size_t installersRun;
    // A failure carries the installer's status as its cause; Wine hands on
    // the low 8 bits of the Windows exit code.
    Outcome outcome;
  };
  const Outcome done{};
  auto failed = [](std::optional<int32_t> status) {
    return Outcome{WrapperManagerError::Kind::mostUnavailable, status};
  };
  // A failing 4.8 stand-in installs all the same, so that only its status
  // can tell the failure.
  const std::vector<Case> cases{
      {"both done", installing(Installs::dotNet40), installing(Installs::dotNet48), 2, done},
      {"4.8 done, restart wanted (3010)", installing(Installs::dotNet40), installing(Installs::dotNet48, 3010), 2,
       done},
      {"4.8 done, restart begun (1641)", installing(Installs::dotNet40), installing(Installs::dotNet48, 1641), 2, done},
      {"both done, each asking for a restart", installing(Installs::dotNet40, 3010),
       installing(Installs::dotNet48, 3010), 2, done},
      {"4.8 fatal error (1603)", installing(Installs::dotNet40), installing(Installs::dotNet48, 1603), 2,
       failed(1603 & 0xFF)},
      {"4.8 cancelled (1602)", installing(Installs::dotNet40), installing(Installs::dotNet48, 1602), 2,
       failed(1602 & 0xFF)},
      {"4.8 status 1", installing(Installs::dotNet40), installing(Installs::dotNet48, 1), 2, failed(1)},
      {"4.0 fails and installs nothing", installing(Installs::nothing, 1603), installing(Installs::dotNet48), 1,
       failed(1603 & 0xFF)},
      {"4.0 says done but leaves no runtime", installing(Installs::nothing), installing(Installs::dotNet48), 1,
       failed(std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshPrefix();
    fixture.setProgramBehaviour(kDotNet40, c.dotNet40);
    fixture.setProgramBehaviour(kDotNet48, c.dotNet48);
    auto wrapper = manager();
    EXPECT_EQ(outcomeOf([&] { wrapper.modCatalog().prepareMostEnvironment(manifest, std::nullopt, {}, {}); }),
              c.outcome);
    const std::vector<Started> plan{frameworkInstaller(kDotNet40, "winxp64"), frameworkInstaller(kDotNet48, "win7")};
    EXPECT_EQ(started(), std::vector<Started>(plan.begin(), plan.begin() + c.installersRun));
    // Nothing runs any more, so the prefix's own version is back either way.
    EXPECT_EQ(testkit::readFile(userRegistry()), ownUserRegistry);
    EXPECT_FALSE(versionSwitchRecorded());
    const bool succeeded = c.outcome == done;
    if (succeeded) {
      EXPECT_TRUE(MostCompatibility::hasRequiredVersion(paths()));
    }
    // The installers go after a success and stay after a failure.
    EXPECT_EQ(fs::exists(paths().driveCDir() / kDotNet40), !succeeded);
    EXPECT_EQ(fs::exists(paths().driveCDir() / kDotNet48), !succeeded);
    EXPECT_TRUE(fs::exists(paths().driveCDir() / kMostSetup)) << "staged with the installers";
  }
}

TEST_F(DotNetEnvironment, APressAfterAFailedNewerFrameworkRunsOnlyItsInstallerAgain) {
  fixture.setProgramBehaviour(kDotNet48, installing(Installs::nothing, 1603));
  auto wrapper = manager();
  ASSERT_EQ(outcomeOf([&] { wrapper.modCatalog().prepareMostEnvironment(manifest, std::nullopt, {}, {}); }).error,
            WrapperManagerError::Kind::mostUnavailable);
  ASSERT_TRUE(MostCompatibility::hasRuntime(paths())) << "4.0 is in";
  const size_t runsOfTheFirstPress = started().size();

  fixture.setProgramBehaviour(kDotNet48, installing(Installs::dotNet48));
  server.clearLog();
  wrapper.modCatalog().prepareMostEnvironment(manifest, std::nullopt, reports.onStep(), reports.onLog());
  const std::vector<Started> bothPresses = started();
  const std::vector<Started> secondPress(bothPresses.begin() + static_cast<std::ptrdiff_t>(runsOfTheFirstPress),
                                         bothPresses.end());
  EXPECT_EQ(secondPress, std::vector<Started>{frameworkInstaller(kDotNet48, "win7")});
  EXPECT_TRUE(MostCompatibility::hasRequiredVersion(paths()));
  EXPECT_EQ(testkit::readFile(userRegistry()), ownUserRegistry);
  EXPECT_THAT(server.requests(), testing::IsEmpty()) << "the installers of the failed press were kept";
}

TEST_F(DotNetEnvironment, APrefixThatHasTheFrameworkDownloadsAndRunsNothing) {
  installDotNet();
  fs::remove(paths().winePrefixDir() / "dosdevices/z:");

  manager().modCatalog().prepareMostEnvironment(manifest, std::nullopt, reports.onStep(), reports.onLog());
  EXPECT_TRUE(MostCompatibility::hasHostDrive(paths()));
  EXPECT_THAT(server.requests(), testing::IsEmpty());
  EXPECT_THAT(started(), testing::IsEmpty());
  EXPECT_TRUE(reports.steps().empty());
  EXPECT_TRUE(reports.logs().empty());
}

}  // namespace
}  // namespace wrapper_most
