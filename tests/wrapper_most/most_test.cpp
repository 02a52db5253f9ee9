#include "most_test.h"

#include "basalt/support/sha256.h"
#include "testkit/macho_images.h"
#include "testkit/manifest_text.h"
#include "testkit/temp_dir.h"
#include "wrapper_queries/prefix_fixture.h"

namespace wrapper_most {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How winecfg leaves a prefix set to Windows 10.
constexpr std::string_view kOwnVersionBlock = "\n[Software\\\\Wine] 1700000000\n#time=1da\n\"Version\"=\"win10\"\n";

// A catalog configuration whose one available entry names `setupURL`.
std::string catalogConfiguration(const std::string& setupURL) {
  // The configuration has a single Configuration entry marked available, and only its Setup Url
  // changes between calls.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Most>\n  <Configurations>\n"
         "    <Configuration Available=\"true\"><Version>2.4</Version><Setup Url=\"" +
         setupURL + "\" /></Configuration>\n  </Configurations>\n</Most>\n";
}

}  // namespace

void PrintTo(const Started& started, std::ostream* out) {
  // A present value prints in quotes and an absent one prints as none, so a failure message can
  // tell an empty string apart from a missing value.
  auto optional = [](const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; };
  *out << "{" << started.program << ", flags \"" << started.flags << "\", overrides " << optional(started.dllOverrides)
       << ", version " << optional(started.windowsVersion) << "}";
}

testkit::ProgramBehaviour installing(testkit::Installs installs, int exitStatus) {
  return {.lifetimeSeconds = 0.3, .exitStatus = exitStatus, .installs = installs};
}

MostTest::MostTest() : fixture(environment.root() / "fixture"), recording(environment.root() / "tools") {
  // Every installer is served with its digest, as the manifest names it.
  auto served = [&](const std::string& name, const std::string& file) {
    // The digest is taken of exactly the bytes served at this path, so a download that returns
    // these bytes matches the manifest's sha256.
    const std::string bytes = "MZ stand-in for " + file;
    server.serve("/" + file, testkit::Reply::bytes(bytes));
    return basalt::ComponentDescriptor{
        .name = name, .file = file, .url = server.url("/" + file), .sha256 = basalt::Sha256::hexDigestOf(bytes)};
  };
  // The wrapper is laid out directly; its archives are never fetched.
  auto unused = [&](const std::string& file) {
    // These descriptors carry no sha256, and nothing is served under /unused/.
    return basalt::ComponentDescriptor{.name = file, .file = file, .url = server.url("/unused/" + file)};
  };
  manifest = basalt::ComponentsManifest{
      .schemaVersion = 1,
      .templateArchive = unused("Sikarugir-Template.tar.gz"),
      .engine = unused("Wine-Engine.tar.gz"),
      .dxmt = unused("DXMT.tar.gz"),
      .mostConfigURL = server.url(kConfigPath),
      .most = served("МОСТ", kMostSetup),
      .dotnet40 = served(".NET Framework 4.0", kDotNet40),
      .dotnet48 = served(".NET Framework 4.8", kDotNet48),
      .game = testkit::publisherGame(server.url("/LGC_Install.exe")),
  };
  manifestText_ = testkit::manifestText(manifest);
  // The publisher's configuration names only what the manifest names, and
  // over plain HTTP, which is never taken as the publisher's.
  publishNewestBuild(manifest.most->url);
  freshPrefix();
}

MostTest::~MostTest() { testkit::WrapperFixture::killWrapperProcesses(paths()); }

basalt::WrapperManager MostTest::manager(basalt::WrapperTiming timing) const {
  return environment.wrapperManager(paths(), testkit::hostResolverLibrary(), std::nullopt, recording.tools(), timing);
}

void MostTest::freshPrefix() {
  testkit::WrapperFixture::killWrapperProcesses(paths());
  fs::remove_all(paths().supportRoot());
  fixture.installWrapper(paths());
  // The Windows 10 block goes on after installWrapper, and the result is saved as ownUserRegistry
  // so tests can check a switched version was put back byte for byte.
  testkit::writeFile(userRegistry(), testkit::readFile(userRegistry()) + std::string(kOwnVersionBlock));
  ownUserRegistry = testkit::readFile(userRegistry());
  testkit::writeFile(paths().driveCDir() / "Program Files/Lesta/GameCenter/lgc.exe", "MZ");
  wrapper_queries::writeGame(paths().driveCDir() / "Games/Tanki");

  fixture.setProgramBehaviour(kDotNet40, installing(testkit::Installs::dotNet40));
  fixture.setProgramBehaviour(kDotNet48, installing(testkit::Installs::dotNet48));
  // The silent installer hands over to the catalog it installed.
  fixture.setProgramBehaviour(
      kMostSetup, {.lifetimeSeconds = 0, .successor = kCatalogWindowsPath, .installs = testkit::Installs::mostCatalog});
  // The run log lives outside supportRoot and survives remove_all, so started() has to count from
  // here to skip runs of an earlier prefix.
  runsBefore_ = fixture.runs().size();
}

void MostTest::installDotNet() {
  // Without the catalog entry, prepareMostEnvironment only deals with .NET.
  basalt::ComponentsManifest withoutCatalog = manifest;
  withoutCatalog.most.reset();
  manager().modCatalog().prepareMostEnvironment(withoutCatalog, std::nullopt, {}, {});
  // Clearing the log and moving runsBefore_ hides this preparation from the test's own checks.
  server.clearLog();
  runsBefore_ = fixture.runs().size();
}

void MostTest::installCatalog() const {
  // relative_path drops the leading root, so the program lands under drive_c rather than at the
  // host's root.
  testkit::writeFile(paths().driveCDir() / fs::path(kCatalogProgram).relative_path(), "MZ");
}

std::vector<Started> MostTest::started() const {
  std::vector<Started> result;
  const auto runs = fixture.runs();
  for (size_t i = runsBefore_; i < runs.size(); ++i) {
    result.push_back({runs[i].program, runs[i].flags, runs[i].dllOverrides, runs[i].windowsVersion});
  }
  return result;
}

Started MostTest::frameworkInstaller(const char* file, const char* windowsVersion) {
  return {std::string("/") + file, "/q /norestart", "fusion=b", windowsVersion};
}

Started MostTest::catalogInstaller() {
  return {std::string("/") + kMostSetup, "/VERYSILENT /NORESTART /SUPPRESSMSGBOXES", "mscoree=n,b", "win10"};
}

Started MostTest::catalog() { return {kCatalogProgram, "", "mscoree=n,b", "win10"}; }

bool MostTest::wrapperRuns(std::string_view program) const { return testkit::WrapperFixture::runs(paths(), program); }

std::optional<std::string> MostTest::windowsVersion() const {
  const std::string text = testkit::readFile(userRegistry());
  // For the block freshPrefix appends, no blank line follows. find then returns npos, and substr
  // clamps the length to the end of the text, so the block runs on to the end. For that block the
  // quoted value after Version= comes out as win10.
  const size_t key = text.find("\n[Software\\\\Wine]");
  if (key == std::string::npos) return std::nullopt;
  const std::string block = text.substr(key, text.find("\n\n", key + 1) - key);
  const std::string value = "\n\"Version\"=\"";
  const size_t at = block.find(value);
  if (at == std::string::npos) return std::nullopt;
  const size_t begin = at + value.size();
  return block.substr(begin, block.find('"', begin) - begin);
}

bool MostTest::versionSwitchRecorded() const {
  // Only the file's existence is checked, not its contents.
  return fs::exists(paths().winePrefixDir() / ".treadbox-windows-version");
}

void MostTest::publishNewestBuild(const std::string& setupURL) {
  // A second call replaces the reply at kConfigPath, so the newest call decides what the
  // configuration names.
  server.serve(kConfigPath, testkit::Reply::bytes(catalogConfiguration(setupURL), "application/xml"));
}

}  // namespace wrapper_most
