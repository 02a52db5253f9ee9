#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/host/host_tools.h"

namespace updatetest {

// Shell stubs of the tools the update installation runs, behaving like the
// real ones for the arguments it uses, in one folder. Every stub appends its
// arguments to a shared log; a tool told to fail exits 1 with the given
// error output. The stubs find the folder from their own path, so it may
// contain any character.
//   ditto      "-x -k <zip> <folder>" unpacks the zip; "<from> <to>" copies a tree
//   hdiutil    "attach -nobrowse -readonly -mountpoint <m> <image>" unpacks the
//              image (a zip here) at <m>; "detach <m> -force" empties <m>
//   codesign   "--verify --deep --strict <app>" succeeds
//   xattr, open, sh   only record
//   osascript  "-e <text>": runs the command of a `do shell script "..."
//              with administrator privileges` text, unquoted as AppleScript
//              reads a string literal
//   lsof       prints the file "lsof.out" when it exists
class StubTools {
 public:
  explicit StubTools(std::filesystem::path folder);

  basalt::HostTools tools() const;
  // Every call of `tool` so far, each as its argument list.
  std::vector<std::vector<std::string>> calls(std::string_view tool) const;
  // The tools called so far, in order.
  std::vector<std::string> toolsCalled() const;
  // Makes every later call of `tool` (for hdiutil: of its `subcommand`)
  // fail with `errorOutput` on its standard error.
  void fail(std::string_view tool, std::string_view errorOutput = {}) const;
  // Forgets the calls recorded so far.
  void clearLog() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::vector<std::vector<std::string>> entries() const;
  std::filesystem::path folder_;
};

}  // namespace updatetest
