// Cold start of the launcher to its first frame, beside a baseline: a
// minimal QML window built into this program. Each start is a new process on
// Qt's offscreen platform, where both programs draw their first frame, save
// it as a PNG, print the file's path and end; the time is taken from the
// spawn to that line, and the peak memory is the process's maximum resident
// set. The two alternate round by round so that both meet the same machine.
//
//   window_start_bench [--rounds N]     prints medians, the ratio and peaks;
//                                       exits 1 when the launcher takes more
//                                       than twice the baseline's time
//   window_start_bench --baseline PNG   the baseline window itself

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double allowedRatio = 2.0;

// The smallest window of the same size and colour as the launcher's.
constexpr const char* baselineQml = R"(
import QtQuick
Window {
    width: 920
    height: 560
    color: Qt.rgba(0.065, 0.078, 0.093, 1)
    Text {
        anchors.centerIn: parent
        color: "white"
        text: "Treadbox"
    }
}
)";

int runBaseline(int argc, char** argv, const QString& png) {
  QGuiApplication application(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(baselineQml, QUrl());
  std::unique_ptr<QObject> root(component.create());
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::cerr << component.errorString().toStdString();
    return EXIT_FAILURE;
  }
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [window, png] {
        if (!window->grabWindow().save(png)) QCoreApplication::exit(EXIT_FAILURE);
        std::cout << png.toStdString() << std::endl;
        QCoreApplication::exit(EXIT_SUCCESS);
      },
      Qt::SingleShotConnection);
  window->show();
  return QGuiApplication::exec();
}

struct Start {
  double seconds = 0;  // spawn to the printed path
  double peakMiB = 0;  // maximum resident set
};

// Spawns `arguments` on the offscreen platform, waits for its first line and
// its end.
Start measure(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const Clock::time_point begin = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawned));
  }

  std::string line;
  char c = 0;
  while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') line += c;
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  close(pipeEnds[0]);

  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  if (line.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " drew no first frame (status " + std::to_string(status) + ")");
  }
  return Start{seconds, usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int runComparison(const std::string& self, int rounds) {
  const fs::path scratch = fs::temp_directory_path() / ("window-start-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch / "support");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::vector<std::string> launcher = {TREADBOX_LAUNCHER, "--support-root", (scratch / "support").string()};
  const std::vector<std::string> baseline = {self, "--baseline", (scratch / "baseline.png").string()};

  // One start of each first, unmeasured: the files are then in the cache
  // for both alike.
  measure(launcher);
  measure(baseline);
  std::vector<double> launcherSeconds, baselineSeconds, launcherPeaks, baselinePeaks;
  for (int round = 0; round < rounds; ++round) {
    const bool launcherFirst = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool isLauncher = (turn == 0) == launcherFirst;
      const Start start = measure(isLauncher ? launcher : baseline);
      (isLauncher ? launcherSeconds : baselineSeconds).push_back(start.seconds);
      (isLauncher ? launcherPeaks : baselinePeaks).push_back(start.peakMiB);
    }
  }
  fs::remove_all(scratch);

  const double launcherMedian = median(launcherSeconds);
  const double baselineMedian = median(baselineSeconds);
  const double ratio = launcherMedian / baselineMedian;
  std::printf("start to first frame, offscreen, median of %d fresh processes each\n", rounds);
  std::printf("  %-22s %8.1f ms   peak %6.1f MiB\n", "minimal QML window", baselineMedian * 1000,
              *std::max_element(baselinePeaks.begin(), baselinePeaks.end()));
  std::printf("  %-22s %8.1f ms   peak %6.1f MiB\n", "Treadbox", launcherMedian * 1000,
              *std::max_element(launcherPeaks.begin(), launcherPeaks.end()));
  std::printf("  ratio %.2f (allowed %.1f): %s\n", ratio, allowedRatio, ratio <= allowedRatio ? "within" : "OVER");
  return ratio <= allowedRatio ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--baseline")
      return runBaseline(argc, argv, QString::fromLocal8Bit(argv[2]));
    int rounds = 15;
    if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
    return runComparison(fs::canonical("/proc/self/exe").string(), rounds);
  } catch (const std::exception& error) {
    std::cerr << "window_start_bench: " << error.what() << "\n";
    return EXIT_FAILURE;
  }
}
