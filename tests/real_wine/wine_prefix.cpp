#include "real_wine/wine_prefix.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "basalt/host/process_info.h"

namespace real_wine {
namespace fs = std::filesystem;

namespace {

constexpr auto kCommandTimeLimit = std::chrono::minutes(2);

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

std::map<std::string, std::string> wineEnvironment() {
  return {{"WINEPREFIX", WinePrefix::paths().winePrefixDir().string()},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
          {"LC_ALL", "C.UTF-8"}};
}

basalt::ProcessResult runWineTool(const std::string& tool, const std::vector<std::string>& arguments,
                                  basalt::OutputMode output = basalt::OutputMode::discard) {
  basalt::ProcessSpec spec{.executable = tool, .arguments = arguments, .environment = wineEnvironment()};
  spec.standardOutput = output;
  spec.standardError = basalt::OutputMode::discard;
  basalt::ProcessResult result = basalt::runToCompletion(spec, {}, {.timeLimit = kCommandTimeLimit});
  EXPECT_EQ(result.interruption, basalt::Interruption::none) << tool << " ran out of time";
  return result;
}

}  // namespace

void WinePrefix::SetUp() {
  root_ = std::make_unique<testkit::TempDir>("treadbox-real-wine");
  paths_ = std::make_unique<basalt::AppPaths>(root_->path());
  fs::create_directories(paths().winePrefixDir());
  auto boot = runWineTool(REAL_WINE_BOOT, {"-i"});
  ASSERT_TRUE(boot.succeeded()) << "wineboot -i ended with " << boot.status;
  waitUntilIdle();
}

void WinePrefix::TearDown() {
  endPrograms();
  paths_.reset();
  root_.reset();
}

const basalt::AppPaths& WinePrefix::paths() { return *paths_; }

fs::path WinePrefix::onDriveC(std::string_view windowsPath) {
  EXPECT_TRUE(windowsPath.starts_with("C:\\")) << windowsPath;
  std::string relative(windowsPath.substr(3));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return driveC() / relative;
}

fs::path WinePrefix::program(std::string_view name) { return fs::path(REAL_WINE_PROGRAMS_DIR) / name; }

void WinePrefix::install(std::string_view program, std::string_view windowsPath) {
  fs::path target = onDriveC(windowsPath);
  fs::create_directories(target.parent_path());
  fs::copy_file(WinePrefix::program(program), target, fs::copy_options::overwrite_existing);
}

int WinePrefix::run(std::string_view windowsPath, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{std::string(windowsPath)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  basalt::ProcessResult result = runWineTool(REAL_WINE, command);
  EXPECT_FALSE(result.signaled) << "wine " << windowsPath << " was ended by signal " << result.status;
  return result.status;
}

basalt::UserProgram WinePrefix::start(std::string_view windowsPath) {
  return basalt::UserProgram::start({.executable = REAL_WINE,
                                     .arguments = {std::string(windowsPath)},
                                     .environment = wineEnvironment(),
                                     .standardOutput = basalt::OutputMode::discard,
                                     .standardError = basalt::OutputMode::discard});
}

void WinePrefix::endPrograms() { runWineTool(REAL_WINE_SERVER, {"-k"}); }

void WinePrefix::waitUntilIdle() { runWineTool(REAL_WINE_SERVER, {"-w"}); }

std::string WinePrefix::registryValue(std::string_view key, std::string_view value) {
  auto query =
      runWineTool(REAL_WINE, {"reg", "query", std::string(key), "/v", std::string(value)}, basalt::OutputMode::capture);
  std::istringstream lines(query.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.find("    " + std::string(value) + "    ") == 0) return line;
  }
  return "";
}

std::vector<pid_t> WinePrefix::processesRunning(std::string_view windowsPath) {
  const std::string prefixEntry = "WINEPREFIX=" + paths().winePrefixDir().string();
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    auto arguments = basalt::host::processArguments(pid);
    if (!arguments || arguments->empty() || arguments->front() != windowsPath) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    if ((std::string(1, '\0') + variables).find(std::string(1, '\0') + prefixEntry + '\0') != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

}  // namespace real_wine
