#include "prepared_root.h"

#include "testkit/macho_images.h"
#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"

namespace cli_test {

PreparedRoot::PreparedRoot() : dir_("treadbox-cli"), paths_(dir_ / "support"), fixture_(dir_ / "fixture") {
  fixture_.installWrapper(paths_);
  testkit::writeFile(launcherFolder() / "lgc.exe", "MZ");
  const testkit::TestEnvironment environment;
  const testkit::RecordingTools tools(dir_ / "tools");
  environment.wrapperManager(paths_, testkit::hostResolverLibrary(), std::nullopt, tools.tools())
      .runtime()
      .prepareCompatibility(paths_, /*patchBuiltinDXMT=*/false, [](const std::string&) {});
}

std::vector<std::string> PreparedRoot::startedPrograms() const {
  std::vector<std::string> programs;
  for (const testkit::SikarugirRun& run : fixture_.runs()) {
    // A run that created the prefix belongs to the set-up, so it is left out and a fresh root
    // reports no started programs.
    if (!run.createdPrefix) programs.push_back(run.program);
  }
  return programs;
}

PreparedRoot::~PreparedRoot() { testkit::WrapperFixture::killWrapperProcesses(paths_); }

}  // namespace cli_test
