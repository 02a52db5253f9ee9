// An exclusive wrapper operation in a process of its own whose tool outlives
// it, for the test that kills a launcher while its tool still writes: it
// begins the operation on the support root, writes the marker file, and runs
// the tool the way the operations run theirs, until it is killed.
//
//   wrapper_tool_child <support root> <tool> <marker>

#include <chrono>
#include <cstdio>
#include <exception>

#include "basalt/host/host_tools.h"
#include "basalt/wrapper/wrapper_context.h"
#include "testkit/temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <support> <tool> <marker>\n", argv[0]);
    return 2;
  }
  try {
    basalt::WrapperContext context(basalt::AppPaths(argv[1]), basalt::HostTools::platformDefaults(), {});
    const basalt::ExclusiveOperation exclusive = context.beginExclusive();
    testkit::writeFile(argv[3], "operation begun");
    context.runTool({.executable = argv[2]}, "запись в промежуточную папку", std::chrono::minutes(1));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the tool failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
