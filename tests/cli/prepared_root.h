#pragma once

// A support root as a finished installation leaves it, for the CLI to work
// on: the fixture's wrapper with its prefix, the publisher's launcher in its
// default place below drive_c, and the runtime patches already applied with
// the bundle's own host-fix library, as the wrapper build applies them. The
// CLI's later patch pass then finds nothing to change and so needs no
// codesign, which this machine lacks.

#include <filesystem>
#include <string>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "testkit/temp_dir.h"
#include "testkit/wrapper_fixture.h"

namespace cli_test {

class PreparedRoot {
 public:
  PreparedRoot();
  // Ends every program the tests started in the wrapper.
  ~PreparedRoot();

  const basalt::AppPaths& paths() const { return paths_; }
  std::string supportRoot() const { return paths_.supportRoot().string(); }
  const testkit::WrapperFixture& fixture() const { return fixture_; }
  std::filesystem::path launcherFolder() const { return paths_.driveCDir() / "Program Files/Lesta/GameCenter"; }
  // The programs that the wrapper's Sikarugir was asked to run so far (the
  // prefix creation of the set-up is not one), oldest first.
  std::vector<std::string> startedPrograms() const;

 private:
  testkit::TempDir dir_;
  basalt::AppPaths paths_;
  testkit::WrapperFixture fixture_;
};

}  // namespace cli_test
