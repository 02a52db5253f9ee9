/*
 * Checks that a Launcher built from a test environment hands that environment's paths, bundle,
 * tools, machine facts and update configuration on to its services. It also checks that the
 * launcher loads the components manifest from the bundle's resources, or keeps the failure's text
 * and stays usable when it cannot. The fixture moves into the environment's root for each test and
 * moves back afterwards. Each test arranges the environment first and only then constructs a
 * Launcher.
 */
#include "basalt/launcher/launcher.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

// The manifest as it lies in the source tree; a test copies it into the bundle and compares what
// the launcher loaded with loading this file directly.
const fs::path kShippedManifest = fs::path(TREADBOX_SOURCE_DIR) / "resources/components.json";

// Runs each test in the environment's folder, which has no
// "Resources/components.json", so that the manifest comes from the bundle or
// from nowhere.
class LauncherTest : public ::testing::Test {
 protected:
  // env is declared before previousDirectory_, so env exists before the working directory is saved
  // and changed. The destructor body restores the directory before env is destroyed, so the
  // process has left env's root before env itself goes away.
  LauncherTest() : previousDirectory_(fs::current_path()) { fs::current_path(env.root()); }
  ~LauncherTest() override { fs::current_path(previousDirectory_); }

  fs::path bundledManifest() const { return env.bundle().resources / "components.json"; }

  testkit::TestEnvironment env;

 private:
  fs::path previousDirectory_;
};

TEST_F(LauncherTest, ServicesWorkOnTheEnvironmentTheyWereBuiltFrom) {
  env.machine().setMachineName("x86_64");
  // 3LL << 30 is 3221225472 bytes, reported as 3 GB free; the test expects that to fall short of
  // FirstInstallation's minimum, so hasEnoughDiskSpace is false.
  env.machine().setVolumeCapacity(host::VolumeCapacity{std::nullopt, 3LL << 30});
  // A lister that reports one process, so the answer shows whose lister ran.
  env.environment().tools.lsof = env.root() / "lsof";
  testkit::writeScript(env.environment().tools.lsof, "#!/bin/sh\necho 4242\n");
  Launcher launcher(env.environment());
  EXPECT_FALSE(fs::exists(env.paths().supportRoot())) << "building the launcher creates nothing";

  EXPECT_EQ(launcher.paths(), env.paths());
  EXPECT_EQ(launcher.wrapperManager().paths(), env.paths());
  EXPECT_EQ(launcher.wrapperManager().staging().bundledResourcesURL(), env.bundle().resources);
  EXPECT_EQ(launcher.wrapperManager().tools().lsof, env.root() / "lsof");

  const SystemReport report = launcher.evaluateSystem();
  EXPECT_EQ(report.architecture, "x86_64");
  EXPECT_EQ(report.freeDiskSpaceGB, 3);
  EXPECT_EQ(report.requiredDiskSpaceGB, FirstInstallation::minimumEnvironmentDiskSpaceGB);
  EXPECT_FALSE(report.hasEnoughDiskSpace);
  EXPECT_EQ(launcher.wrapperManager().systemCheck().currentArchitecture(), "x86_64");

  // An empty file is placed at the wine server's path before the PID list is asked for. The answer
  // 4242 can only come from the script written above, which shows the monitor runs the
  // environment's lsof.
  testkit::writeFile(env.paths().wineServerBinary(), "");
  EXPECT_EQ(launcher.wrapperManager().context().processMonitor().wrapperPIDs(env.paths()), std::vector<int32_t>{4242});

  EXPECT_FALSE(launcher.updater().isConfigured());
}

TEST_F(LauncherTest, TheUpdaterTakesTheEnvironmentsConfiguration) {
  // The public key of the first Ed25519 test vector of RFC 8032.
  const std::string rawKey =
      "\xd7\x5a\x98\x01\x82\xb1\x0a\xb7\xd5\x4b\xfe\xd3\xc9\x64\x07\x3a"
      "\x0e\xe1\x72\xf3\xda\xa6\x23\x25\xaf\x02\x1a\x68\xf7\x07\x51\x1a";
  env.environment().updateConfiguration = AppUpdater::Configuration{
      *Url::parse("https://updates.example/v1/app-update"), *Ed25519PublicKey::fromRaw(rawKey)};
  Launcher launcher(env.environment());
  ASSERT_TRUE(launcher.updater().isConfigured());
  EXPECT_EQ(launcher.updater().configuration()->endpointURL.text(), "https://updates.example/v1/app-update");
}

TEST_F(LauncherTest, TheHostFixLibraryIsLookedForOnlyWhereTheBundleHasAFrameworksFolder) {
  {
    Launcher launcher(env.environment());
    EXPECT_EQ(launcher.wrapperManager().runtime().hostResolverURL(), env.bundle().frameworks / "libpalisade.dylib");
  }
  // Same environment without a Frameworks folder: a launcher built after the removal looks for no
  // resolver at all.
  fs::remove_all(env.bundle().frameworks);
  Launcher launcher(env.environment());
  EXPECT_EQ(launcher.wrapperManager().runtime().hostResolverURL(), std::nullopt);
}

TEST_F(LauncherTest, TheShippedManifestLoadsFromTheBundlesResources) {
  fs::copy_file(kShippedManifest, bundledManifest());
  Launcher launcher(env.environment());
  ASSERT_TRUE(launcher.manifest()) << launcher.manifestFailure();
  EXPECT_EQ(*launcher.manifest(), ComponentsManifest::load(kShippedManifest));
  EXPECT_EQ(launcher.manifestFailure(), "");
}

TEST_F(LauncherTest, WithoutAManifestTheLauncherStaysUsableAndKeepsTheCause) {
  struct Case {
    const char* what;
    std::optional<std::string> bundled;  // nullopt: no file
    std::string expectedCause;
  } cases[] = {
      {"broken", "{ broken", bundledManifest().string() + ": "},
      {"not a manifest", R"({"schemaVersion": "1"})", "schemaVersion"},
      {"missing", std::nullopt, bundledManifest().string() + ": "},
  };
  // Each pass deletes the bundled manifest first, so the "missing" case has no file left over from
  // the case before it.
  for (const auto& c : cases) {
    fs::remove(bundledManifest());
    if (c.bundled) testkit::writeFile(bundledManifest(), *c.bundled);
    Launcher launcher(env.environment());

    EXPECT_FALSE(launcher.manifest()) << c.what;
    EXPECT_NE(launcher.manifestFailure().find(c.expectedCause), std::string::npos)
        << c.what << ": " << launcher.manifestFailure();
    EXPECT_EQ(launcher.wrapperManager().paths(), env.paths()) << c.what;
    // The launcher's system check still answers with the environment's default machine name while
    // no manifest is loaded.
    EXPECT_EQ(launcher.evaluateSystem().architecture, "arm64") << c.what;
  }
}

}  // namespace
}  // namespace basalt
