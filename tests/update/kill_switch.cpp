/*
 * Builds the kill switch's shims as small sh scripts in one folder, sharing two files there:
 * "calls", which each shim appends its name to, and "rule", which arm() and disarm() rewrite. The
 * constructor writes both files and the four shims. tools() and environment() then route ditto and
 * open by path, and mv and rm by PATH lookup, to the script under test. Each shim counts matching
 * lines in "calls" to decide whether it is the call to end the process group at, so arm() must run
 * before the script starts.
 */
#include "kill_switch.h"

#include <cstdlib>
#include <sstream>

#include "basalt/support/quoting.h"
#include "testkit/temp_dir.h"

namespace updatetest {
namespace fs = std::filesystem;
namespace {

// A shim for `command`: notes the call, kills the process group when the
// rule in "rule" (command, occurrence, moment) picks this call, and
// otherwise runs `real`. `partial` is the work done before a kill "during"
// the call.
std::string shim(const std::string& command, const std::string& real, const std::string& partial) {
  // The name is appended before the rule is read, so a shim counts its own call. For the rule "rm
  // 2 during", the second rm line makes seen equal 2: the partial work runs, then kill -KILL 0
  // ends the whole process group, this shim included. The final exec is therefore reached only by
  // calls that were not picked. With "after", the real command runs to its end before the kill.
  return "#!/bin/sh\n"
         "here=${0%/*}\n"
         "echo " +
         command +
         " >> \"$here/calls\"\n"
         "read -r watched occurrence moment < \"$here/rule\"\n"
         "case $watched in any|" +
         command + ") ;; *) exec " + real +
         " \"$@\" ;; esac\n"
         "seen=0\n"
         "while read -r called; do\n"
         "  if [ \"$watched\" = any ] || [ \"$watched\" = \"$called\" ]; then seen=$((seen + 1)); fi\n"
         "done < \"$here/calls\"\n"
         "if [ \"$seen\" -eq \"$occurrence\" ]; then\n"
         "  if [ \"$moment\" = during ]; then\n" +
         partial +
         "  else\n"
         "    " +
         real +
         " \"$@\"\n"
         "  fi\n"
         "  kill -KILL 0\n"
         "fi\n"
         "exec " +
         real + " \"$@\"\n";
}

}  // namespace

KillSwitch::KillSwitch(fs::path folder, const basalt::HostTools& tools) : folder_(std::move(folder)), tools_(tools) {
  using basalt::quoting::shellWord;
  fs::create_directories(folder_);
  testkit::writeFile(folder_ / "calls", "");
  // The "none" rule matches no command, so shims run the real commands until arm() is called.
  disarm();
  // A kill during mv does no partial work.
  testkit::writeScript(folder_ / "mv", shim("mv", "/bin/mv", "    :\n"));
  // The partial step deletes only Contents/MacOS inside each argument that does not start with
  // '-'.
  testkit::writeScript(folder_ / "rm", shim("rm", "/bin/rm",
                                            "    for a; do case $a in -*) ;; *) /bin/rm -rf \"$a/Contents/MacOS\" ;; "
                                            "esac; done\n"));
  // The partial step takes $1 as the source and $2 as the destination, then drops the copy's
  // Contents/MacOS. The real tool path is shell-quoted because it is spliced into the script text.
  testkit::writeScript(folder_ / "ditto",
                       shim("ditto", shellWord(tools.ditto.string()),
                            "    mkdir -p \"$2\" && cp -R \"$1/.\" \"$2\" && /bin/rm -rf \"$2/Contents/MacOS\"\n"));
  testkit::writeScript(folder_ / "open", shim("open", shellWord(tools.open.string()), "    :\n"));
}

// Only ditto and open are redirected here; mv and rm reach the shims through environment()
// instead.
basalt::HostTools KillSwitch::tools() const {
  basalt::HostTools shimmed = tools_;
  shimmed.ditto = folder_ / "ditto";
  shimmed.open = folder_ / "open";
  return shimmed;
}

std::map<std::string, std::string> KillSwitch::environment() const {
  const char* path = std::getenv("PATH");
  // The shim folder goes first, so mv and rm resolve to it. When PATH is unset, /usr/bin:/bin
  // follows instead.
  return {{"PATH", folder_.string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

void KillSwitch::arm(const std::string& command, int occurrence, Moment moment) const {
  // An empty command becomes "any", which every shim matches and counts. Emptying "calls" restarts
  // the count, so occurrence is counted from this arming.
  testkit::writeFile(folder_ / "rule", (command.empty() ? "any" : command) + " " + std::to_string(occurrence) + " " +
                                           (moment == Moment::during ? "during" : "after") + "\n");
  testkit::writeFile(folder_ / "calls", "");
}

void KillSwitch::disarm() const { testkit::writeFile(folder_ / "rule", "none 0 after\n"); }

std::vector<std::string> KillSwitch::calls() const {
  std::vector<std::string> result;
  std::istringstream noted(testkit::readFile(folder_ / "calls"));
  // Each line is one shim call since the last arming, including the call that was killed.
  for (std::string line; std::getline(noted, line);) result.push_back(line);
  return result;
}

}  // namespace updatetest
