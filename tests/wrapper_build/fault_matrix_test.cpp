// Every point where a build or its swap can fail, made to fail for real, and
// what the user keeps: the old wrapper, every byte of it, or when even
// putting it back fails, a backup of it at the logged place.

#include <gmock/gmock.h>

#include <functional>
#include <memory>

#include "basalt/host/process.h"
#include "build_support.h"
#include "testkit/immutable_flag.h"
#include "testkit/macho_images.h"
#include "testkit/temp_dir.h"
#include "testkit/tree_digest.h"
#include "testkit/wait.h"

namespace wrapperbuild {
namespace {

namespace fs = std::filesystem;
using basalt::WrapperManagerError;
using ErrorKind = WrapperManagerError::Kind;

// A failure that a row makes happen: the immutable attribute set on a
// directory at a checkpoint of the build and taken off again at the next
// one, so that the step after the checkpoint fails and everything after it
// (the roll-back, the clean-up) meets the file system as it really is.
class Sabotage {
 public:
  // Records a plan without touching anything yet. The target is a function because most targets
  // lie under the staging root, which does not exist while a row arranges; it is resolved only
  // when the named checkpoint is reached.
  void at(std::string point, std::function<fs::path()> target) {
    plans_.push_back({std::move(point), std::move(target)});
  }

  // The returned hook captures this, so the Sabotage must outlive every build that uses it. Each
  // checkpoint call first drops the flags set at the previous checkpoint, then sets one flag for
  // each plan that names this point. A point with no plan therefore only lifts the earlier freeze.
  basalt::WrapperBuilder::BuildCheckpointHook hook() {
    return [this](std::string_view point) {
      // Destroying the ImmutableFlag objects is what takes the attribute off again. This keeps a
      // failure to the one step after its checkpoint, so the roll-back and clean-up meet an
      // unfrozen tree.
      active_.clear();
      for (const auto& plan : plans_) {
        // plan.target() is called here, inside the build, where stagingRoot() is already filled.
        // Called during arrange, it would return an empty path.
        if (plan.point == point) active_.push_back(std::make_unique<testkit::ImmutableFlag>(plan.target()));
      }
    };
  }
  // Lifts whatever the last reached checkpoint froze. No later checkpoint will come to take it off
  // once the build has thrown.
  void clear() { active_.clear(); }

 private:
  struct Plan {
    std::string point;
    std::function<fs::path()> target;
  };
  std::vector<Plan> plans_;
  // Owns the flags currently set; an empty vector means nothing is frozen.
  std::vector<std::unique_ptr<testkit::ImmutableFlag>> active_;
};

// One row: what it breaks, and how the error must look.
struct Row {
  const char* what;
  // Runs after the old wrapper is installed and before the digests are taken. Anything it writes
  // into the wrapper therefore counts as part of what the user must keep.
  std::function<void(struct FaultMatrix&)> arrange;
  // Receives whatever the build threw, whether it was a WrapperManagerError or a std::filesystem
  // error.
  std::function<void(const std::exception&)> expectError;
  bool firstBuild = false;    // no old wrapper
  bool restoreFails = false;  // the old wrapper ends up in the backup
};

// The optional members are passed straight into wrapperManager and RuntimeArchives by the test
// body. A row changes a build input just by setting one of them.
struct FaultMatrix : WrapperBuildTest {
  testkit::TemplateSpec templateSpec;
  std::optional<fs::path> dxmtArchive;
  // Defaults to the real host-resolver library; one row points it at a path that does not exist.
  std::optional<fs::path> hostResolver = testkit::hostResolverLibrary();
  std::optional<fs::path> resources;
  std::optional<basalt::ChildProcess> runningProgram;
  Sabotage sabotage;

  // The staging root of the build that runs, once it exists.
  fs::path stagingRoot() const {
    // Takes the first staging root, because only one build runs per row. Before staging starts
    // there is no root, and the result is an empty path.
    auto roots = stagingRoots();
    return roots.empty() ? fs::path() : roots.front();
  }
};

// ASSERT_NE returns only from this helper, so a wrong exception type still lets the test go on to
// its file-system checks.
template <ErrorKind kind>
void expectWrapperError(const std::exception& thrown) {
  auto* error = dynamic_cast<const WrapperManagerError*>(&thrown);
  ASSERT_NE(error, nullptr) << thrown.what();
  EXPECT_EQ(error->kind(), kind) << thrown.what();
}

// The kind is asserted before std::get, because std::get throws if the payload holds another
// alternative. Only the command's ending is compared, so for example "/tar" matches tar wherever
// the recording tools place it.
void expectCommandFailed(const std::exception& thrown, std::string_view commandEnd, int exitCode) {
  auto* error = dynamic_cast<const WrapperManagerError*>(&thrown);
  ASSERT_NE(error, nullptr) << thrown.what();
  ASSERT_EQ(error->kind(), ErrorKind::commandFailed) << thrown.what();
  const auto& failure = std::get<WrapperManagerError::CommandFailure>(error->payload());
  EXPECT_THAT(failure.command, testing::EndsWith(std::string(commandEnd)));
  EXPECT_EQ(failure.exitCode, exitCode);
}

// Only the exception's type is checked. The message depends on which path the file system refused.
void expectFileSystemError(const std::exception& thrown) {
  EXPECT_NE(dynamic_cast<const fs::filesystem_error*>(&thrown), nullptr) << thrown.what();
}

// Checks both the kind and that the message contains the expected detail text.
void expectLayout(const std::exception& thrown, std::string_view detail) {
  expectWrapperError<ErrorKind::invalidArchiveLayout>(thrown);
  EXPECT_THAT(std::string(thrown.what()), testing::HasSubstr(std::string(detail)));
}

// An archive that unpacks to one folder with `entries` (relative file names).
fs::path archiveOf(const fs::path& work, std::string_view name, const std::vector<std::string>& entries) {
  // Files are written under <name>-content/top/ and tar runs with -C on that folder, so the
  // archive has the single top folder. For example, archiveOf(work, "dxmt-empty", {"README.md"})
  // gives work/dxmt-empty.tar.gz holding top/README.md.
  const fs::path folder = work / (std::string(name) + "-content");
  for (const auto& entry : entries) testkit::writeFile(folder / "top" / entry, "content");
  const fs::path archive = work / (std::string(name) + ".tar.gz");
  auto result = basalt::runToCompletion(
      {.executable = "/bin/tar", .arguments = {"-czf", archive.string(), "-C", folder.string(), "top"}});
  // A non-fatal check: if tar fails, the archive path is still returned and the row goes on.
  EXPECT_TRUE(result.succeeded()) << result.standardError;
  return archive;
}

// Function-local static, built on first use. Both the instantiation (for its size and names) and
// the test body index it, so a row's position is its parameter value.
const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"the template does not unpack",
       [](FaultMatrix& m) {
         // The fourth argument picks which tar call fails: here, the one given the template
         // archive. In the signing row the same argument is "--deep".
         m.recording.fail("tar", 2, "tar: Unexpected EOF in archive", m.fixture.makeTemplateArchive().string());
       },
       [](const std::exception& e) { expectCommandFailed(e, "/tar", 2); }},
      {"the engine does not unpack",
       [](FaultMatrix& m) {
         m.recording.fail("tar", 2, "tar: Unexpected EOF in archive", m.fixture.makeEngineArchive().string());
       },
       [](const std::exception& e) { expectCommandFailed(e, "/tar", 2); }},
      {"no application bundle in the template",
       [](FaultMatrix& m) { m.templateSpec.bundleName = "Sikarugir Template"; },
       [](const std::exception& e) { expectLayout(e, "В шаблоне не найден .app бандл"); }},
      {"no launcher in the template", [](FaultMatrix& m) { m.templateSpec.hasLauncher = false; },
       [](const std::exception& e) { expectLayout(e, "В шаблоне нет Contents/MacOS/launcher."); }},
      {"DXMT without its directories",
       [](FaultMatrix& m) { m.dxmtArchive = archiveOf(m.environment.root(), "dxmt-empty", {"README.md"}); },
       [](const std::exception& e) {
         expectLayout(e, "В архиве DXMT отсутствуют каталоги x86_64-unix / x86_64-windows");
       }},
      {"the NGX bridge cannot be installed",
       [](FaultMatrix& m) {
         // A lumenbridge.dll in the resources is what makes the build reach the install-bridge
         // step.
         m.resources = m.environment.root() / "resources";
         testkit::writeFile(*m.resources / "lumenbridge.dll", "MZ lumenbridge.dll");
         // The lambda captures m by reference and reads the staging root only at the checkpoint.
         m.sabotage.at("install-bridge", [&m] {
           return m.stagingRoot() / "Runtime.noindex/Wrapper.app/Contents/SharedSupport/wine/lib/wine";
         });
       },
       expectFileSystemError},
      {"the host-fix library is missing",
       [](FaultMatrix& m) { m.hostResolver = m.environment.root() / "missing/libpalisade.dylib"; },
       [](const std::exception& e) { expectWrapperError<ErrorKind::missingHostResolver>(e); }},
      {"the launcher link cannot be replaced",
       [](FaultMatrix& m) {
         m.sabotage.at("copy-launcher",
                       [&m] { return m.stagingRoot() / "Runtime.noindex/Wrapper.app/Contents/MacOS"; });
       },
       expectFileSystemError},
      {"Info.plist cannot be written",
       [](FaultMatrix& m) {
         m.sabotage.at("configure", [&m] { return m.stagingRoot() / "Runtime.noindex/Wrapper.app/Contents"; });
       },
       expectFileSystemError},
      {"signing fails",
       [](FaultMatrix& m) { m.recording.fail("codesign", 1, "codesign: resource fork not allowed", "--deep"); },
       [](const std::exception& e) {
         expectCommandFailed(e, "/codesign", 1);
         EXPECT_THAT(std::string(e.what()), testing::EndsWith(": resource fork not allowed"));
       }},
      {"a program of the wrapper runs at the swap",
       [](FaultMatrix& m) {
         // The program name matches the game's process pattern. It is kept in runningProgram so it
         // still runs when the swap checks for users of the wrapper.
         m.runningProgram = testkit::WrapperFixture::startStandIn(m.paths(), "C:\\Games\\Tanki\\Tanki.exe");
       },
       [](const std::exception& e) { expectWrapperError<ErrorKind::wrapperInUse>(e); }},
      {"the old wrapper cannot be moved aside",
       [](FaultMatrix& m) { m.sabotage.at("move-old-aside", [&m] { return m.paths().wrapperApp(); }); },
       expectFileSystemError},
      {"the new wrapper cannot be moved in",
       [](FaultMatrix& m) {
         m.sabotage.at("move-new-in", [&m] { return m.stagingRoot() / "Runtime.noindex/Wrapper.app"; });
       },
       expectFileSystemError},
      {"the template's prefix cannot be removed",
       [](FaultMatrix& m) {
         // The template ships its own prefix, so the build has a template prefix to remove.
         // Freezing drive C of the installed wrapper blocks that removal.
         m.templateSpec.withOwnPrefix = true;
         m.sabotage.at("remove-template-prefix", [&m] { return m.paths().driveCDir(); });
       },
       expectFileSystemError},
      {"the saved prefix cannot be moved",
       [](FaultMatrix& m) {
         m.sabotage.at("move-saved-prefix",
                       [&m] { return m.stagingRoot() / "PreviousWrapper.app/Contents/SharedSupport/prefix"; });
       },
       expectFileSystemError},
      {"prefix creation fails on a first build", [](FaultMatrix& m) { m.fixture.failPrefixCreation(3); },
       [](const std::exception& e) { expectCommandFailed(e, "/Wrapper.app/Contents/MacOS/Sikarugir", 3); },
       /*firstBuild=*/true},
      {"the borderless mode cannot be written",
       [](FaultMatrix& m) {
         // Writes a preferences file in window mode 1. The set-borderless step then has a file to
         // rewrite, and freezing its folder makes that rewrite fail.
         const fs::path preferences = m.paths().driveCDir() / "users/Sikarugir" / kPreferencesInUserDir;
         testkit::writeFile(preferences,
                            "<root><devicePreferences><windowMode>1</windowMode></devicePreferences></root>\n");
         // preferences is captured by value, because this lambda outlives the local variable.
         m.sabotage.at("set-borderless", [preferences] { return preferences.parent_path(); });
       },
       expectFileSystemError},
      {"putting the old wrapper back fails too",
       [](FaultMatrix& m) {
         // Two plans make two failures in a row. The freeze set at move-new-in is lifted at
         // restore-old, where the backup's PreviousWrapper.app is frozen in turn, so putting the
         // old wrapper back fails as well.
         m.sabotage.at("move-new-in", [&m] { return m.stagingRoot() / "Runtime.noindex/Wrapper.app"; });
         m.sabotage.at("restore-old", [&m] { return m.stagingRoot() / "PreviousWrapper.app"; });
       },
       expectFileSystemError, /*firstBuild=*/false, /*restoreFails=*/true},
  };
  return table;
}

class FaultMatrixTest : public FaultMatrix, public testing::WithParamInterface<size_t> {};

TEST_P(FaultMatrixTest, TheUserKeepsTheOldWrapperByteForByte) {
  // Without the immutable attribute no sabotage could fail a step, and every file-system row would
  // pass for the wrong reason.
  ASSERT_TRUE(testkit::immutableFlagSupported(environment.root())) << "this file system has no immutable attribute";
  const Row& row = rows()[GetParam()];
  // Set before arrange so that the DXMT row can replace it with its own archive.
  dxmtArchive = fixture.makeDXMTArchive();
  if (!row.firstBuild) installOldWrapperWithUserPrefix();
  row.arrange(*this);
  // On a first build there is nothing to keep; the empty digests are never compared.
  const std::string before = row.firstBuild ? std::string() : testkit::treeDigest(paths().wrapperApp());
  const std::string outsideBefore = row.firstBuild ? std::string() : testkit::treeDigest(outside());

  auto wrapper = environment.wrapperManager(paths(), hostResolver, resources, recording.tools());
  wrapper.builder().setBuildCheckpointHook(sabotage.hook());
  try {
    wrapper.builder().buildWrapperBundle(
        basalt::RuntimeArchives{fixture.makeTemplateArchive(templateSpec), fixture.makeEngineArchive(), dxmtArchive},
        kClientPath, reports.onStep(), reports.onLog());
    // A row whose failure did not happen counts as a failure of the test.
    ADD_FAILURE() << "the build succeeded";
  } catch (const std::exception& error) {
    row.expectError(error);
  }
  // Flags must be off before the trees below are digested and compared.
  sabotage.clear();
  runningProgram.reset();

  if (row.firstBuild) {
    // symlink_status also catches a dangling link left at the wrapper's place.
    EXPECT_FALSE(fs::exists(fs::symlink_status(paths().wrapperApp()))) << "a failed first build leaves no wrapper";
    EXPECT_TRUE(stagingRoots().empty());
    return;
  }
  if (row.restoreFails) {
    // When putting the old wrapper back fails, exactly one staging root must remain, because it is
    // the backup.
    ASSERT_EQ(stagingRoots().size(), 1u);
    const fs::path backup = stagingRoots().front();
    // The log must name this very staging root, so the user can find the backup.
    EXPECT_TRUE(
        reports.logged("Не удалось восстановить обёртку. Резервные файлы находятся в " + backup.string() + "."));
    // The old wrapper must be intact inside the backup, not at its usual place.
    EXPECT_EQ(testkit::treeDigest(backup / "PreviousWrapper.app"), before);
  } else {
    EXPECT_EQ(testkit::treeDigest(paths().wrapperApp()), before);
    EXPECT_TRUE(stagingRoots().empty());
  }
  // Files outside the support tree must stay unchanged whichever step failed.
  EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);
}

// Test names keep only the letters and digits of `what`. For example, "the template's prefix
// cannot be removed" becomes "thetemplatesprefixcannotberemoved". Two rows whose descriptions
// reduce to the same name would clash.
INSTANTIATE_TEST_SUITE_P(EveryFailurePoint, FaultMatrixTest, testing::Range<size_t>(0, rows().size()),
                         [](const testing::TestParamInfo<size_t>& param) {
                           std::string name;
                           for (char c : std::string(rows()[param.param].what)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace wrapperbuild
