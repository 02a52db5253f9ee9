#include "real_wine/wine_prefix.h"

#include <chrono>
#include <map>

#include "real_wine/drive_c.h"
#include "real_wine/stand_in_record.h"
#include "real_wine/wine_commands.h"
#include "real_wine/wine_processes.h"

namespace real_wine {
namespace fs = std::filesystem;

namespace {

// Time limit for each tool run; runWineTool fails the test when it is reached.
constexpr auto kCommandTimeLimit = std::chrono::minutes(2);

// Registering during static initialisation hands the instance to googletest, which calls SetUp
// before the first test and TearDown after the last.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

std::map<std::string, std::string> wineEnvironment() {
  return testWineEnvironment(WinePrefix::paths().winePrefixDir());
}

basalt::ProcessResult runWineTool(const std::string& tool, const std::vector<std::string>& arguments) {
  basalt::ProcessSpec spec{.executable = tool, .arguments = arguments, .environment = wineEnvironment()};
  spec.standardOutput = basalt::OutputMode::discard;
  spec.standardError = basalt::OutputMode::discard;
  basalt::ProcessResult result = basalt::runToCompletion(spec, {}, {.timeLimit = kCommandTimeLimit});
  // An expired time limit fails the running test, but the result is still returned.
  EXPECT_EQ(result.interruption, basalt::Interruption::none) << tool << " ran out of time";
  return result;
}

}  // namespace

void WinePrefix::SetUp() {
  root_ = std::make_unique<testkit::TempDir>("treadbox-real-wine");
  paths_ = std::make_unique<basalt::AppPaths>(root_->path());
  fs::create_directories(paths().winePrefixDir());
  auto boot = runWineTool(REAL_WINE_BOOT, {"-i"});
  // A failed boot stops SetUp here, leaving waitUntilIdle unrun.
  ASSERT_TRUE(boot.succeeded()) << "wineboot -i ended with " << boot.status;
  waitUntilIdle();
}

void WinePrefix::TearDown() {
  // Programs are ended first, so no Wine process is still using the files that removing the root
  // deletes.
  endPrograms();
  paths_.reset();
  root_.reset();
}

// There is no null check, so this is valid only between SetUp and TearDown.
const basalt::AppPaths& WinePrefix::paths() { return *paths_; }

fs::path WinePrefix::onDriveC(std::string_view windowsPath) { return real_wine::onDriveC(paths(), windowsPath); }

fs::path WinePrefix::program(std::string_view name) { return standIn(name); }

void WinePrefix::install(std::string_view program, std::string_view windowsPath) {
  fs::path target = onDriveC(windowsPath);
  fs::create_directories(target.parent_path());
  // overwrite_existing lets a test install over a path again.
  fs::copy_file(WinePrefix::program(program), target, fs::copy_options::overwrite_existing);
}

int WinePrefix::run(std::string_view windowsPath, const std::vector<std::string>& arguments) {
  // The Windows path comes first and the arguments follow: run("C:\\a.exe", {"x"}) runs wine
  // C:\a.exe x.
  std::vector<std::string> command{std::string(windowsPath)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  basalt::ProcessResult result = runWineTool(REAL_WINE, command);
  // If a signal ended the run, the test fails and the returned status is the signal number.
  EXPECT_FALSE(result.signaled) << "wine " << windowsPath << " was ended by signal " << result.status;
  return result.status;
}

basalt::UserProgram WinePrefix::start(std::string_view windowsPath) {
  // Unlike run, this returns at once and leaves the program running.
  return basalt::UserProgram::start({.executable = REAL_WINE,
                                     .arguments = {std::string(windowsPath)},
                                     .environment = wineEnvironment(),
                                     .standardOutput = basalt::OutputMode::discard,
                                     .standardError = basalt::OutputMode::discard});
}

// wineserver -k ends every process of the prefix at once.
void WinePrefix::endPrograms() { runWineTool(REAL_WINE_SERVER, {"-k"}); }

// wineserver -w waits until the prefix's server has ended.
void WinePrefix::waitUntilIdle() { runWineTool(REAL_WINE_SERVER, {"-w"}); }

std::string WinePrefix::registryValue(std::string_view key, std::string_view value) {
  return real_wine::registryValue(paths().winePrefixDir(), key, value);
}

std::vector<pid_t> WinePrefix::processesRunning(std::string_view windowsPath) {
  std::vector<pid_t> found;
  for (const PrefixProcess& process : prefixProcesses(paths().winePrefixDir())) {
    // The first argument must equal the Windows path exactly, including case and separators.
    if (process.arguments.front() == windowsPath) found.push_back(process.pid);
  }
  return found;
}

}  // namespace real_wine
