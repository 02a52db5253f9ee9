// The support report as the help tab saves it: ten lines from what the view
// model holds, byte for byte, written atomically where the chooser says;
// a cancelled choice and a location that cannot take the file.

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "action_context.h"
#include "app_suites.h"
#include "app_world.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "testkit/immutable_flag.h"
#include "testkit/temp_dir.h"
#include "testkit/tmpfs_mount.h"
#include "view_model_probe.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using treadbox::app::ActionContext;
using treadbox::app::AppViewModel;

// Both capacity fields get the same byte count, gigabytes shifted left by 30 bits, so 100 becomes
// 107374182400 bytes.
basalt::host::VolumeCapacity gigabytesFree(int64_t gigabytes) {
  return basalt::host::VolumeCapacity{gigabytes << 30, gigabytes << 30};
}

// Saves the report to `destination` and returns what is there afterwards
// ("" when nothing is).
std::string exportTo(AppViewModel& viewModel, const fs::path& destination) {
  // The chooser ignores the proposed name and answers with destination every time.
  viewModel.setSaveLocationChooser([destination](const std::string&) { return destination; });
  viewModel.exportDiagnostics();
  // The exists check turns a cancelled or failed export into an empty string instead of reading a
  // missing path.
  return fs::exists(destination) ? testkit::readFile(destination) : std::string();
}

// The entries of a folder, for showing that a failed write left nothing.
std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  // directory_iterator gives no order, so the entries are sorted and two listings compare equal by
  // content alone.
  std::sort(entries.begin(), entries.end());
  return entries;
}

class SupportReportTest : public QObject {
  Q_OBJECT

 private slots:
  void theDescribedMacGivesTheseTenLinesAndAReportIsReplacedWhenSavedAgain() {
    AppWorld world;
    world.machine().setOSVersion({15, 1, 0});
    world.machine().setVolumeCapacity(gigabytesFree(100));
    world.writeInfoPlist("1.4.1", "56");
    world.installWrapperWithGame();
    world.installDotNet();
    world.installCatalog();
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    QCOMPARE(viewModel->mostName(), QString("installed"));
    // The space changes during the action; the readiness refresh that ends
    // it reads the new figure.
    QSignalSpy refreshed(viewModel.get(), &AppViewModel::systemReportChanged);
    // The action changes the free space to 120 GB and then throws launchTimeout. That makes the
    // event launch_timeout, and the later report shows 120 rather than the 50 set afterwards.
    viewModel->perform([&world](ActionContext&) {
      world.machine().setVolumeCapacity(gigabytesFree(120));
      throw basalt::WrapperManagerError::launchTimeout();
    });
    QVERIFY(probe.waitForIdle());
    QVERIFY(refreshed.count() > 0 || refreshed.wait(10'000));

    // What the launcher holds is reported, not the Mac as it is now.
    world.machine().setVolumeCapacity(gigabytesFree(50));
    std::string proposedName;
    const fs::path destination = world.test.root() / "Desktop/treadbox-support.txt";
    fs::create_directories(destination.parent_path());
    // The chooser records the name it is offered and returns the path wrapped in an optional.
    viewModel->setSaveLocationChooser([&](const std::string& name) {
      proposedName = name;
      return std::optional<fs::path>(destination);
    });
    viewModel->exportDiagnostics();
    QCOMPARE(proposedName, std::string("treadbox-support.txt"));
    // The version line holds only the short version 1.4.1, without the build 56 written to the
    // Info.plist.
    QCOMPARE(testkit::readFile(destination),
             std::string("Treadbox\nmacOS=15.1.0\nversion=1.4.1\nchip=arm64\nfreeGB=120\nrosetta=true\n"
                         "gameVersion=1.36.0.123\nmodPackageCount=0\nmost=installed\nevent=launch_timeout"));
    QCOMPARE(viewModel->statusText(), QString("Отчёт сохранён."));
    QCOMPARE(viewModel->errorText(), QString());
    QCOMPARE(viewModel->diagnosticEvent(), std::optional<std::string>("launch_timeout"));

    // An empty action that succeeds clears the diagnostic event, so the second report ends with
    // event=none.
    viewModel->perform([](ActionContext&) {});
    QVERIFY(probe.waitForIdle());
    const std::string again = exportTo(*viewModel, destination);
    QVERIFY(again.ends_with("\nevent=none"));
    // After the second save the folder holds only the report. The file is replaced, and no
    // temporary file from the atomic write is left behind.
    QCOMPARE(entriesOf(destination.parent_path()), std::vector<fs::path>{destination});
  }

  void whatTheLauncherDoesNotKnowReadsUnknown() {
    struct Case {
      const char* what;
      std::function<void(AppWorld&)> arrange;
      const char* lines;  // lines 3, 7 and 8
    };
    const Case cases[] = {
        {"no game and no short version", [](AppWorld&) {},
         "version=unknown\ngameVersion=unknown\nmodPackageCount=unknown"},
        {"a game whose mod packages are not declared",
         [](AppWorld& world) {
           world.writeInfoPlist("1.4.1", "56");
           world.installGame();
           // Without paths.xml the game version is still read, but the mod package count becomes
           // unknown.
           fs::remove(world.paths().driveCDir() / "Games/Tanki/paths.xml");
         },
         "version=1.4.1\ngameVersion=1.36.0.123\nmodPackageCount=unknown"},
        {"a game with packages",
         [](AppWorld& world) {
           world.writeInfoPlist("1.4.1", "56");
           world.installGame(3);
         },
         "version=1.4.1\ngameVersion=1.36.0.123\nmodPackageCount=3"},
    };
    for (const auto& c : cases) {
      AppWorld world;
      c.arrange(world);
      auto viewModel = world.startViewModel();
      const std::string report = exportTo(*viewModel, world.test.root() / "report.txt");
      std::vector<std::string> lines;
      // The report has no trailing newline, so nine newlines split into ten pieces. When find
      // returns npos, the last piece runs to the end and the loop stops.
      for (size_t from = 0, to = 0; to != std::string::npos; from = to + 1) {
        to = report.find('\n', from);
        lines.push_back(report.substr(from, to == std::string::npos ? std::string::npos : to - from));
      }
      QVERIFY2(lines.size() == 10, c.what);
      QVERIFY2(lines[2] + "\n" + lines[6] + "\n" + lines[7] == c.lines, c.what);
    }
  }

  void aCancelledChoiceWritesNothingAndAFailedWriteLeavesNoFile() {
    AppWorld world;
    auto viewModel = world.startViewModel();
    // A status is set first so the test can show that neither a cancelled choice nor a failed
    // write replaces it.
    viewModel->perform([](ActionContext& context) { context.setStatus("готово"); });
    ViewModelProbe probe(*viewModel);
    QVERIFY(probe.waitForIdle());
    QTRY_COMPARE(viewModel->statusText(), QString("готово"));

    bool asked = false;
    // An empty optional means the choice was cancelled. asked shows the chooser was still
    // consulted, and the status and error stay unchanged.
    viewModel->setSaveLocationChooser([&](const std::string&) {
      asked = true;
      return std::optional<fs::path>();
    });
    viewModel->exportDiagnostics();
    QVERIFY(asked);
    QCOMPARE(viewModel->statusText(), QString("готово"));
    QCOMPARE(viewModel->errorText(), QString());

    struct Case {
      const char* what;
      fs::path folder;
      std::function<void()> arrange;
    };
    const fs::path locked = world.test.root() / "locked";
    fs::create_directories(locked);
    testkit::writeFile(locked / "treadbox-support.txt", "an earlier report");
    // The optional lets the immutable flag be set only when its case runs and cleared at the end.
    std::optional<testkit::ImmutableFlag> lock;
    testkit::TmpfsMount full(256 * 1024);
    std::vector<Case> cases{{"a folder that does not exist", world.test.root() / "missing", [] {}}};
    // The missing-folder case always runs. The immutable-flag case and the full-disk case are
    // added only where the flag is supported and the 256 KiB tmpfs mounts.
    if (testkit::immutableFlagSupported(locked)) {
      cases.push_back({"a folder that takes no new entries", locked, [&] { lock.emplace(locked); }});
    }
    if (full.mounted()) {
      cases.push_back({"a full disk", full.path(), [&] {
                         // The filler is written in 4096-byte blocks until a write fails, that is,
                         // until the mount is full.
                         std::ofstream filler(full / "filler", std::ios::binary);
                         const std::string block(4096, 'x');
                         while (filler.write(block.data(), block.size())) {
                         }
                       }});
    }
    for (const auto& c : cases) {
      c.arrange();
      // The listing is taken after arrange, so the filler file is part of before. A missing folder
      // compares as an empty list.
      const auto before = fs::exists(c.folder) ? entriesOf(c.folder) : std::vector<fs::path>();
      // The folder is joined with the proposed name, so in the locked case the write targets the
      // existing report.
      viewModel->setSaveLocationChooser([&](const std::string& name) { return c.folder / name; });
      viewModel->exportDiagnostics();
      QVERIFY2(viewModel->errorText() == "Не удалось сохранить отчёт.", c.what);
      QVERIFY2(viewModel->statusText() == "готово", c.what);
      const auto after = fs::exists(c.folder) ? entriesOf(c.folder) : std::vector<fs::path>();
      QVERIFY2(after == before, c.what);
    }
    // After the flag is cleared, the earlier report under the same name still holds its old text,
    // so the failed save did not replace it.
    if (lock) {
      lock->clear();
      QCOMPARE(testkit::readFile(locked / "treadbox-support.txt"), std::string("an earlier report"));
    }
  }
};

const RegisterSuite<SupportReportTest> registered;

}  // namespace
}  // namespace apptest

#include "support_report_test.moc"
