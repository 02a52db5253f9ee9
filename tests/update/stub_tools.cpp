#include "stub_tools.h"

#include <sstream>

#include "testkit/temp_dir.h"

namespace updatetest {
namespace fs = std::filesystem;
namespace {

// Common head of every stub: records the call, then fails when told to.
std::string stubHead(const std::string& tool, const std::string& failSwitch) {
  // The log is found through dirname of $0, so the folder path never appears in the script text.
  // The \037 separator keeps spaces, quotes and backslashes in arguments intact. The fail switch
  // sits inside double quotes, so "hdiutil $1" expands to the subcommand, giving "hdiutil
  // attach.fail" for example.
  return "#!/bin/sh\n"
         "here=$(dirname -- \"$0\")\n"
         "{ printf '%s' '" +
         tool +
         "'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; printf '\\n'; } >> \"$here/calls.log\"\n"
         "if [ -e \"$here/" +
         failSwitch + ".fail\" ]; then cat \"$here/" + failSwitch + ".fail\" >&2; exit 1; fi\n";
}

// Only the two argument shapes are accepted, and any other count exits 64. Copying "$1/." puts the
// tree's contents into the target rather than nesting the source folder inside it.
const char* const dittoBody =
    "if [ \"$1\" = -x ]; then\n"
    "  [ \"$2\" = -k ] && [ $# -eq 4 ] || exit 64\n"
    "  mkdir -p \"$4\" && unzip -q \"$3\" -d \"$4\"\n"
    "  exit\n"
    "fi\n"
    "[ $# -eq 2 ] || exit 64\n"
    "mkdir -p \"$2\" && cp -R \"$1/.\" \"$2\"\n";

// attach checks the exact flag order and a count of six before unzipping the image at the mount
// point. detach needs "-force" third and deletes everything below the mount point while keeping
// the folder itself, because of -mindepth 1.
const char* const hdiutilBody =
    "case \"$1\" in\n"
    "  attach)\n"
    "    [ \"$2\" = -nobrowse ] && [ \"$3\" = -readonly ] && [ \"$4\" = -mountpoint ] && [ $# -eq 6 ] || exit 64\n"
    "    unzip -q \"$6\" -d \"$5\" ;;\n"
    "  detach)\n"
    "    [ \"$3\" = -force ] && [ $# -eq 3 ] || exit 64\n"
    "    find \"$2\" -mindepth 1 -delete ;;\n"
    "  *) exit 64 ;;\n"
    "esac\n";

// Only the flags and their count are checked, so any path given as the fourth argument passes.
const char* const codesignBody =
    "[ \"$1\" = --verify ] && [ \"$2\" = --deep ] && [ \"$3\" = --strict ] && [ $# -eq 4 ] || exit 64\n";

// Exits 0 whether or not lsof.out exists. $here is set by the shared head.
const char* const lsofBody = "[ -e \"$here/lsof.out\" ] && cat \"$here/lsof.out\"\nexit 0\n";

// AppleScript string literals know the escapes \" \\ \n \r \t; anything else
// after a backslash, an unterminated literal or other text around it is a
// syntax error, as osascript would report.
const char* const osascriptBody =
    "[ $# -eq 2 ] && [ \"$1\" = -e ] || exit 64\n"
    "command=$(APPLESCRIPT=\"$2\" awk 'BEGIN {\n"
    "  s = ENVIRON[\"APPLESCRIPT\"]; prefix = \"do shell script \\\"\"; suffix = \" with administrator privileges\"\n"
    "  if (substr(s, 1, length(prefix)) != prefix) exit 2\n"
    "  out = \"\"; i = length(prefix) + 1; n = length(s); closed = 0\n"
    "  while (i <= n) {\n"
    "    c = substr(s, i, 1)\n"
    "    if (c == \"\\\\\") {\n"
    "      d = substr(s, i + 1, 1)\n"
    "      if (d == \"\\\"\" || d == \"\\\\\") out = out d\n"
    "      else if (d == \"n\") out = out \"\\n\"\n"
    "      else if (d == \"r\") out = out \"\\r\"\n"
    "      else if (d == \"t\") out = out \"\\t\"\n"
    "      else exit 2\n"
    "      i += 2\n"
    "    } else if (c == \"\\\"\") { closed = 1; i++; break }\n"
    "    else { out = out c; i++ }\n"
    "  }\n"
    "  if (!closed || substr(s, i) != suffix) exit 2\n"
    "  printf \"%s\", out\n"
    "}') || { echo 'syntax error' >&2; exit 1; }\n"
    "/bin/sh -c \"$command\" || { echo 'do shell script failed' >&2; exit 1; }\n";

}  // namespace

StubTools::StubTools(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  // Creates an empty calls.log, so entries() can be read before any stub has run.
  clearLog();
  testkit::writeScript(folder_ / "ditto", stubHead("ditto", "ditto") + dittoBody);
  // hdiutil fails per subcommand: "hdiutil attach.fail", "hdiutil detach.fail".
  testkit::writeScript(folder_ / "hdiutil", stubHead("hdiutil", "hdiutil $1") + hdiutilBody);
  testkit::writeScript(folder_ / "codesign", stubHead("codesign", "codesign") + codesignBody);
  testkit::writeScript(folder_ / "osascript", stubHead("osascript", "osascript") + osascriptBody);
  testkit::writeScript(folder_ / "lsof", stubHead("lsof", "lsof") + lsofBody);
  // These get the head alone: they record the call and succeed unless a ".fail" file exists.
  for (const char* tool : {"xattr", "open", "sh"}) testkit::writeScript(folder_ / tool, stubHead(tool, tool));
}

basalt::HostTools StubTools::tools() const {
  // Starting from the platform defaults leaves every tool not reassigned below, such as tar,
  // pointing at the real one.
  basalt::HostTools tools = basalt::HostTools::platformDefaults();
  tools.ditto = folder_ / "ditto";
  tools.hdiutil = folder_ / "hdiutil";
  tools.codesign = folder_ / "codesign";
  tools.xattr = folder_ / "xattr";
  tools.osascript = folder_ / "osascript";
  tools.open = folder_ / "open";
  tools.sh = folder_ / "sh";
  tools.lsof = folder_ / "lsof";
  return tools;
}

std::vector<std::vector<std::string>> StubTools::entries() const {
  std::vector<std::vector<std::string>> result;
  std::istringstream log(testkit::readFile(folder_ / "calls.log"));
  for (std::string line; std::getline(log, line);) {
    std::vector<std::string> fields;
    std::istringstream pieces(line);
    // Each log line becomes one entry whose first field is the tool name. Because getline stops at
    // the end of the line, an empty final argument adds no field.
    for (std::string field; std::getline(pieces, field, '\037');) fields.push_back(field);
    result.push_back(std::move(fields));
  }
  return result;
}

std::vector<std::vector<std::string>> StubTools::calls(std::string_view tool) const {
  std::vector<std::vector<std::string>> result;
  for (auto& entry : entries()) {
    // The empty check skips blank lines, and the tool name is dropped so each result is the
    // argument list alone.
    if (!entry.empty() && entry.front() == tool) result.emplace_back(entry.begin() + 1, entry.end());
  }
  return result;
}

std::vector<std::string> StubTools::toolsCalled() const {
  std::vector<std::string> result;
  // A blank line still yields "", so positions match the order of the log.
  for (const auto& entry : entries()) result.push_back(entry.empty() ? "" : entry.front());
  return result;
}

void StubTools::fail(std::string_view tool, std::string_view errorOutput) const {
  // The name must match the head's check, so for hdiutil the tool passed is "hdiutil attach" or
  // "hdiutil detach". The text written becomes the stub's standard error.
  testkit::writeFile(folder_ / (std::string(tool) + ".fail"), errorOutput);
}

// Truncates instead of deleting, so the stubs keep appending to the same file.
void StubTools::clearLog() const { testkit::writeFile(folder_ / "calls.log", ""); }

}  // namespace updatetest
