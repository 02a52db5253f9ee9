/*
 * Implements the fixture shared by the wrapper-build tests. Construction places the template
 * fixture and the recording tools under the environment's root, and destruction kills any wrapper
 * processes still on the live paths. manager() and build() feed the same paths, host-fix library
 * and recorded reports into every build, and installOldWrapperWithUserPrefix() seeds the state a
 * rebuild must carry over. The listing helpers read back the runtime folder's staging roots and
 * trash. HeldRemoval gives the trash a hook that parks the removal thread on a shared condition
 * variable until release() sets its flag.
 */
#include "build_support.h"

#include <algorithm>

#include "testkit/macho_images.h"
#include "testkit/temp_dir.h"

namespace wrapperbuild {
namespace fs = std::filesystem;

// Both initialisers read environment, so this relies on environment being declared before fixture
// and recording in the class.
WrapperBuildTest::WrapperBuildTest()
    : fixture(environment.root() / "fixture"), recording(environment.root() / "tools") {}

WrapperBuildTest::~WrapperBuildTest() { testkit::WrapperFixture::killWrapperProcesses(paths()); }

basalt::WrapperManager WrapperBuildTest::manager(std::optional<fs::path> resources) const {
  return environment.wrapperManager(paths(), testkit::hostResolverLibrary(), std::move(resources), recording.tools());
}

void WrapperBuildTest::installOldWrapperWithUserPrefix(const testkit::TemplateSpec& templateSpec) {
  fixture.installWrapper(paths(), templateSpec);
  const fs::path prefix = paths().winePrefixDir();
  const fs::path driveC = paths().driveCDir();
  testkit::writeFile(driveC / "Program Files/Lesta/GameCenter/lgc.exe", "publisher's launcher");
  testkit::writeFile(driveC / "Games/Tanki/.hidden-settings", "hidden");
  testkit::writeFile(driveC / "Games/Tanki/Моды/настройки.xml", "<mods/>");
  fs::create_directories(driveC / "Games/Tanki/empty folder");
  // A 24 MiB file (24 << 20 = 25,165,824 bytes). The first byte of each 4096-byte page holds its
  // page index cast to char, so pages differ and a digest catches lost or reordered pages. Page 2
  // starts with 2, and page 256 wraps back to 0.
  std::string large(24 << 20, '\0');
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i / 4096);
  testkit::writeFile(driveC / "Games/Tanki/res/packages/vehicles.pkg", large);

  // The links of a real prefix point out of the wrapper: drive Z: at the
  // Mac's root (here a stand-in folder) and the user's documents at home.
  testkit::writeFile(outside() / "root/etc/hosts", "127.0.0.1 localhost\n");
  testkit::writeFile(outside() / "home/Documents/letter.txt", "the user's letter");
  // The installed prefix already has a z: entry, and create_directory_symlink fails on an existing
  // path, so it is removed first.
  fs::remove(prefix / "dosdevices/z:");
  fs::create_directory_symlink(outside() / "root", prefix / "dosdevices/z:");
  fs::create_directory_symlink(outside() / "home/Documents", driveC / "users/Sikarugir/Documents");
  // The game already runs without a frame, so a build has nothing to change.
  testkit::writeFile(driveC / "users/Sikarugir" / kPreferencesInUserDir,
                     "<root><devicePreferences><windowMode>2</windowMode></devicePreferences></root>\n");
  // A file that only the old wrapper has, so tests can see that its non-prefix contents go with
  // it.
  testkit::writeFile(paths().wrapperLogsDir() / "LastRunWine.log", "old wrapper's log");
}

void WrapperBuildTest::build(basalt::WrapperManager& wrapperManager, const testkit::TemplateSpec& templateSpec,
                             const testkit::EngineSpec& engineSpec) {
  // The archives are made afresh on each call from the given specs; the DXMT archive is always the
  // default one.
  wrapperManager.builder().buildWrapperBundle(
      basalt::RuntimeArchives{fixture.makeTemplateArchive(templateSpec), fixture.makeEngineArchive(engineSpec),
                              fixture.makeDXMTArchive()},
      kClientPath, reports.onStep(), reports.onLog());
}

std::vector<fs::path> WrapperBuildTest::stagingRoots() const {
  std::vector<fs::path> roots;
  std::error_code error;
  // The error_code overloads turn a missing folder, or a failure part-way, into the end of the
  // loop instead of an exception. A wrapper without a runtime folder yields an empty list.
  for (fs::directory_iterator it(paths().runtimeDir(), error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().starts_with(".rebuild-")) roots.push_back(it->path());
  }
  return roots;
}

std::vector<fs::path> WrapperBuildTest::trashEntries() const {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(paths().runtimeDir() / ".trash", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    entries.push_back(it->path());
  }
  // Sorted so that two listings can be compared with EXPECT_EQ regardless of directory order.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<fs::path> WrapperBuildTest::trashedTrees() const {
  std::vector<fs::path> trees = trashEntries();
  // Claims are told apart from trees only by their ".claim" extension.
  std::erase_if(trees, [](const fs::path& entry) { return entry.extension() == ".claim"; });
  return trees;
}

HeldRemoval::HeldRemoval(basalt::WrapperTrash& trash) {
  // Captures a copy of the shared_ptr, so State lives on even if the hook runs after this object
  // is gone. Every removal blocks here until released; once released stays true, later removals
  // pass straight through.
  trash.setRemovalHook([state = state_](const fs::path&) {
    std::unique_lock lock(state->mutex);
    state->reached = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->released; });
  });
}

bool HeldRemoval::waitUntilReached() {
  std::unique_lock lock(state_->mutex);
  // Returns false after a minute instead of hanging the test if no removal ever starts.
  return state_->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state_->reached; });
}

void HeldRemoval::release() {
  // The flag is set under the mutex so the hook's wait predicate cannot miss it. Calling this
  // twice, as the destructor does after an explicit release, is harmless.
  const std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

}  // namespace wrapperbuild
