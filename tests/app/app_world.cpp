/*
 * Builds the tests' world in the constructor. The manifest points the template, engine and DXMT at
 * URLs that nothing serves, serves the catalog setup and both .NET installers with digests of
 * their bytes, and serves the publisher's configuration. The wrapper fixture gets timed installing
 * programs, an osascript script simulates installing Rosetta, and the bundle gets the host-fix
 * library. The manifest reaches the bundle only in startViewModel, and the install methods lay
 * files out directly in the prefix.
 */
#include "app_world.h"

#include "basalt/support/sha256.h"
#include "testkit/macho_images.h"
#include "testkit/manifest_text.h"
#include "testkit/temp_dir.h"
#include "wrapper_queries/prefix_fixture.h"

namespace apptest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kConfigPath = "/most/config.xml";
constexpr const char* kDotNet40 = "dotNetFx40_Full_x86_x64.exe";
constexpr const char* kDotNet48 = "ndp48-x86-x64-allos-enu.exe";

// Only the lifetime and what the program installs are set; every other field of the behaviour
// keeps its default.
testkit::ProgramBehaviour installing(testkit::Installs installs, double lifetimeSeconds) {
  return {.lifetimeSeconds = lifetimeSeconds, .installs = installs};
}

}  // namespace

AppWorld::AppWorld()
    : wrapper(test.root() / "fixture"),
      recording(test.root() / "tools"),
      rosetta(test.root() / "rosetta/rosetta"),
      osascript_(test.root() / "osascript/osascript") {
  // Served with their digests, as the manifest names them.
  auto served = [&](const std::string& name, const std::string& file) {
    // The served bytes and the digest come from one string, so each download matches the sha256
    // the manifest names.
    const std::string bytes = "MZ stand-in for " + file;
    server.serve("/" + file, testkit::Reply::bytes(bytes));
    return basalt::ComponentDescriptor{
        .name = name, .file = file, .url = server.url("/" + file), .sha256 = basalt::Sha256::hexDigestOf(bytes)};
  };
  // Fetched only by a first installation, which publishes them first.
  auto unpublished = [&](const std::string& file) {
    // This code serves nothing under /unpublished and sets no sha256; publishRuntime replaces
    // these three descriptors with served archives.
    return basalt::ComponentDescriptor{.name = file, .file = file, .url = server.url("/unpublished/" + file)};
  };
  manifest.schemaVersion = 1;
  manifest.templateArchive = unpublished("Sikarugir-Template.tar.gz");
  manifest.engine = unpublished("Wine-Engine.tar.gz");
  manifest.dxmt = unpublished("DXMT.tar.gz");
  manifest.mostConfigURL = server.url(kConfigPath);
  manifest.most = served("МОСТ", kMostSetup);
  manifest.dotnet40 = served(".NET Framework 4.0", kDotNet40);
  manifest.dotnet48 = served(".NET Framework 4.8", kDotNet48);
  server.serve("/LGC_Install.exe", testkit::Reply::bytes("publisher's installer"));
  manifest.game = testkit::publisherGame(server.url("/LGC_Install.exe"));
  // The publisher's configuration names the manifest's own build, over
  // plain HTTP, which is never taken as the publisher's.
  server.serve(kConfigPath,
               testkit::Reply::bytes("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Most><Configurations>"
                                     "<Configuration Available=\"true\"><Version>2.4</Version><Setup Url=\"" +
                                         manifest.most->url + "\" /></Configuration></Configurations></Most>\n",
                                     "application/xml"));

  wrapper.setProgramBehaviour(kDotNet40, installing(testkit::Installs::dotNet40, 0.3));
  wrapper.setProgramBehaviour(kDotNet48, installing(testkit::Installs::dotNet48, 0.3));
  // The catalog's installer runs a moment, in its own window, and leaves the catalog.
  wrapper.setProgramBehaviour(kMostSetup, installing(testkit::Installs::mostCatalog, 2));

  // osascript as the Rosetta 2 installation runs it: the system's dialog
  // and installer stand in as a file that appears, unless told to fail. A
  // call is recorded once the stand-in is set to ignore the polite signal
  // when told to.
  const fs::path control = osascript_.parent_path();
  // Each run appends its arguments, each followed by an octal 037 byte, then a newline, to the
  // calls file. A delay file makes it sleep that many seconds, and a fail file makes it print that
  // file to stderr and exit 1; otherwise it creates the rosetta file. The TERM trap is set before
  // the call is logged, so a logged call is already ignoring the signal.
  testkit::writeScript(osascript_,
                       "#!/bin/sh\n"
                       "dir=$(dirname \"$0\")\n"
                       "[ -f \"$dir/ignores-term\" ] && trap '' TERM\n"
                       "printf '%s\\037' \"$@\" >> \"$dir/calls\"; echo >> \"$dir/calls\"\n"
                       "[ -f \"$dir/delay\" ] && sleep \"$(cat \"$dir/delay\")\"\n"
                       "if [ -f \"$dir/fail\" ]; then cat \"$dir/fail\" >&2; exit 1; fi\n"
                       "mkdir -p '" +
                           rosetta.parent_path().string() +
                           "'\n"
                           "echo translator > '" +
                           rosetta.string() + "'\n");
  // The rosetta file's presence counts as installed, so the world starts with Rosetta present.
  setRosetta(true);
  fs::copy_file(testkit::hostResolverLibrary(), test.bundle().frameworks / "libpalisade.dylib");
  // The environment gets the recording tools plus the rosetta and osascript paths, and the
  // fixture's short waits for the wrapper's programs.
  environment().tools = tools();
  environment().wrapperTiming = testkit::WrapperFixture::quickTiming();
}

// The destructor body runs before the members are destroyed, so the paths still name the wrapper
// while its programs are ended.
AppWorld::~AppWorld() { testkit::WrapperFixture::killWrapperProcesses(paths()); }

basalt::HostTools AppWorld::tools() const {
  basalt::HostTools tools = recording.tools();
  tools.rosetta = rosetta;
  tools.osascript = osascript_;
  return tools;
}

// Writing first means changes to the public manifest made after construction, such as
// publishRuntime's, reach this view model.
std::unique_ptr<treadbox::app::AppViewModel> AppWorld::startViewModel() {
  writeManifest();
  return std::make_unique<treadbox::app::AppViewModel>(environment());
}

void AppWorld::writeManifest() const {
  testkit::writeFile(test.bundle().resources / "components.json", testkit::manifestText(manifest));
}

void AppWorld::publishRuntime() {
  // Each archive is served under its own file name with the digest of the file on disk.
  auto publish = [&](const fs::path& archive) {
    const std::string file = archive.filename().string();
    server.serve("/" + file, testkit::Reply::file(archive));
    return basalt::ComponentDescriptor{
        .name = file, .file = file, .url = server.url("/" + file), .sha256 = basalt::fileSha256Hex(archive)};
  };
  manifest.templateArchive = publish(wrapper.makeTemplateArchive());
  manifest.engine = publish(wrapper.makeEngineArchive());
  manifest.dxmt = publish(wrapper.makeDXMTArchive());
}

void AppWorld::writeInfoPlist(const std::optional<std::string>& version,
                              const std::optional<std::string>& build) const {
  std::string dict = "<key>CFBundleIdentifier</key><string>com.local.treadbox</string>";
  if (version) dict += "<key>CFBundleShortVersionString</key><string>" + *version + "</string>";
  if (build) dict += "<key>CFBundleVersion</key><string>" + *build + "</string>";
  testkit::writeFile(
      test.bundle().infoPlist,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dict + "</dict></plist>\n");
}

// The same file that the osascript script creates, so a successful scripted installation also sets
// this state.
void AppWorld::setRosetta(bool installed) const {
  if (installed) {
    testkit::writeFile(rosetta, "translator");
  } else {
    fs::remove(rosetta);
  }
}

// Nothing here removes these files, so the delay and the ignored signal hold for every later run
// of the script.
void AppWorld::delayRosettaInstallation(double seconds, bool ignoresPoliteSignal) const {
  testkit::writeFile(osascript_.parent_path() / "delay", std::to_string(seconds));
  if (ignoresPoliteSignal) testkit::writeFile(osascript_.parent_path() / "ignores-term", "");
}

std::vector<std::vector<std::string>> AppWorld::rosettaInstallations() const {
  std::vector<std::vector<std::string>> calls;
  const fs::path log = osascript_.parent_path() / "calls";
  if (!fs::exists(log)) return calls;
  const std::string text = testkit::readFile(log);
  size_t start = 0;
  // Each newline ends one call and any text after the last newline is dropped. Within a line each
  // argument ends at its 037 byte, so the trailing separator yields no empty argument. Example:
  // "a\037b\037\n" gives one call {a, b}, and a bare "\n" gives an empty list.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    std::vector<std::string> arguments;
    const std::string line = text.substr(start, end - start);
    for (size_t from = 0, to = line.find('\037'); to != std::string::npos;
         from = to + 1, to = line.find('\037', from)) {
      arguments.push_back(line.substr(from, to - from));
    }
    calls.push_back(std::move(arguments));
  }
  return calls;
}

void AppWorld::installWrapper() const { wrapper.installWrapper(paths()); }

void AppWorld::finishInstaller() const {
  testkit::writeFile(paths().driveCDir() / "Program Files/Lesta/GameCenter/lgc.exe", "publisher's launcher");
}

void AppWorld::installGame(int modPackages) const {
  const fs::path game = paths().driveCDir() / "Games/Tanki";
  wrapper_queries::writeGame(game, kGameVersion);
  const std::string mods = std::string("mods/") + kGameVersion;
  testkit::writeFile(game / "paths.xml",
                     "<root>\n<Paths>\n<Path mask=\"*.mtmod\" root=\"0\">./" + mods + "</Path>\n</Paths>\n</root>\n");
  fs::create_directories(game / mods);
  for (int i = 0; i < modPackages; ++i) testkit::writeFile(game / mods / ("pack" + std::to_string(i) + ".mtmod"), "");
}

void AppWorld::installWrapperWithGame() const {
  installWrapper();
  finishInstaller();
  installGame();
}

void AppWorld::installDotNet() {
  // A copy without the catalog, so prepareMostEnvironment is given no catalog entry while the
  // world's own manifest keeps it.
  basalt::ComponentsManifest withoutCatalog = manifest;
  withoutCatalog.most.reset();
  otherManager().modCatalog().prepareMostEnvironment(withoutCatalog, std::nullopt, {}, {});
}

void AppWorld::installCatalog() const {
  testkit::writeFile(paths().driveCDir() / "Program Files/Lesta/Most Tanki/Tanki.Most.exe", "MZ");
}

bool AppWorld::wrapperIdle() const { return !testkit::WrapperFixture::runs(paths()); }

// Each call builds a new manager from the same paths, host library, tools and quick timing.
basalt::WrapperManager AppWorld::otherManager() const {
  return test.wrapperManager(paths(), testkit::hostResolverLibrary(), std::nullopt, tools(),
                             testkit::WrapperFixture::quickTiming());
}

}  // namespace apptest
