#pragma once

// The test kit's wrapper installed in a launcher environment of its own,
// with recording stand-ins for the host tools; the programs started in it
// are ended with it.

#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace bench {

struct InstalledWrapper {
  testkit::TestEnvironment environment;
  testkit::WrapperFixture fixture{environment.root() / "fixture"};
  testkit::RecordingTools tools{environment.root() / "tools"};

  InstalledWrapper() { fixture.installWrapper(environment.paths()); }
  ~InstalledWrapper() { testkit::WrapperFixture::killWrapperProcesses(environment.paths()); }
};

}  // namespace bench
