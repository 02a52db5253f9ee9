// No XML parse of the game and catalog code loads an external entity, a DTD
// or an XInclude: not from a local file (which is never even opened) and not
// from the network (no request arrives).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "basalt/foundation/app_paths.h"
#include "basalt/game/game_installation.h"
#include "basalt/game/most_client_config.h"
#include "basalt/game/most_configuration_resolver.h"
#include "basalt/game/path_declarations.h"
#include "publisher_domain.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using namespace basalt;

// Written to the local file and served at /secret; finding it in any output means outside content
// was pulled in.
constexpr const char* kSecret = "SECRET-CONTENT";

// Counts how often a file is opened, through inotify.
class OpenWatch {
 public:
  // Watches only open and read events on this one file. It is non-blocking so sawAccess can poll
  // without waiting, and close-on-exec so child processes do not inherit the descriptor. A failed
  // setup throws, so a test never runs without a watch.
  explicit OpenWatch(const fs::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS) < 0) {
      throw std::system_error(errno, std::generic_category(), "inotify");
    }
  }
  ~OpenWatch() { ::close(fd_); }
  // Copying is deleted so only one object closes the descriptor.
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // A non-blocking read returns -1 when no event is queued. Any positive byte count means the file
  // was opened or read after the watch began. The buffer is aligned for inotify_event records.
  bool sawAccess() const {
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
};

// One parser: gets a DOCTYPE (or "") and a reference to place where its
// text would show, and returns everything it made of the document.
struct Parser {
  const char* name;
  // The root element name that each DOCTYPE must declare for its declarations to apply to the
  // document.
  const char* root;
  std::function<std::string(const std::string& doctype, const std::string& reference)> parse;
};

// One way to smuggle an outside resource in; TARGET stands for its address.
struct Attack {
  const char* name;
  // Prepended to the document; empty for XInclude, which needs no DTD.
  std::string doctype;
  // Placed where the parser keeps text, so an expanded entity or included file would land in its
  // output.
  std::string reference;
};

class XmlSecurityTest : public ::testing::Test {
 protected:
  // /config.xml answers 404 until a test serves a document there.
  void SetUp() override {
    testkit::writeFile(secretFile(), kSecret);
    server.serve("/secret", testkit::Reply::bytes(kSecret, "text/plain"));
    server.serve("/config.xml", testkit::Reply::withStatus(404));
  }

  fs::path secretFile() const { return root / "secret.txt"; }

  // Each lambda puts the reference where its parser keeps text: in a path, in a working folder,
  // before a Client element or inside a Configuration. It then turns whatever the parser recovered
  // into a string.
  std::vector<Parser> parsers() {
    return {
        {"paths.xml", "root",
         [](const std::string& doctype, const std::string& reference) {
           PathDeclarations declarations;
           declarations.parse(doctype + "<root><Path mask=\"m\">./" + reference + "</Path></root>");
           std::string seen;
           for (const auto& [path, mask] : declarations.paths) seen += path + "=" + mask + ";";
           return seen;
         }},
        {"preferences.xml", "protocol",
         [this](const std::string& doctype, const std::string& reference) {
           // drive_c must exist for the working folder to translate; without it the output would
           // be empty and the non-empty check would fail for another reason.
           fs::create_directories(root / "drive_c");
           testkit::writeFile(root / "preferences.xml",
                              doctype + "<protocol><application><games_manager><games><game><working_dir>C:\\Games\\" +
                                  reference + "</working_dir></game></games></games_manager></application></protocol>");
           std::string seen;
           for (const auto& folder :
                GameInstallation::registeredDirectories(root / "preferences.xml", root / "drive_c")) {
             seen += folder.string() + ";";
           }
           return seen;
         }},
        {"Tanki.Most.config", "Model",
         [](const std::string& doctype, const std::string& reference) {
           auto config = MostClientConfig::parse(doctype + "<Model><Clients>" + reference +
                                                 "<Client Path=\"C:\\G\" IsActive=\"true\"/></Clients></Model>");
           std::string seen;
           if (config) {
             for (const auto& client : config->clients()) seen += client.path.value_or("") + ";";
             seen += config->selectingClient(0);
           }
           return seen;
         }},
        {"catalog configuration", "Most",
         [](const std::string& doctype, const std::string& reference) {
           auto url = MostConfigurationResolver::parseSetupURL(
               doctype + "<Most><Configurations><Configuration>" + reference +
               withPublisherDomain(
                   "<Setup Url=\"https://dl.{domain}/most.exe\"/></Configuration></Configurations></Most>"));
           // A document that yields no setup URL gives an empty string, which the tests count as a
           // failed parse.
           return url ? url->text() : std::string();
         }},
    };
  }

  // Three DTD routes and one XInclude route, each naming the given target.
  static std::vector<Attack> attacks(const std::string& root, const std::string& target) {
    return {
        {"external general entity", "<!DOCTYPE " + root + " [<!ENTITY x SYSTEM \"" + target + "\">]>", "&x;"},
        {"external parameter entity", "<!DOCTYPE " + root + " [<!ENTITY % p SYSTEM \"" + target + "\"> %p;]>", ""},
        {"external subset", "<!DOCTYPE " + root + " SYSTEM \"" + target + "\">", ""},
        {"XInclude", "",
         "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + target + "\" parse=\"text\"/>"},
    };
  }

  testkit::TempDir root;
  testkit::HttpServer server;
};

// A new watch is made for every parser and route, so each combination is checked on its own.
// Non-empty output shows the parser went on past the refused reference instead of rejecting the
// whole document.
TEST_F(XmlSecurityTest, ALocalFileNamedByTheDocumentIsNeverOpened) {
  for (const Parser& parser : parsers()) {
    for (const Attack& attack : attacks(parser.root, "file://" + secretFile().string())) {
      SCOPED_TRACE(std::string(parser.name) + ", " + attack.name);
      OpenWatch watch(secretFile());
      std::string seen = parser.parse(attack.doctype, attack.reference);
      EXPECT_FALSE(seen.empty()) << "the rest of the document is still read";
      EXPECT_EQ(seen.find(kSecret), std::string::npos) << seen;
      EXPECT_FALSE(watch.sawAccess());
    }
  }
}

// No watch is needed: the server records requests, so a single check after all combinations covers
// every parser.
TEST_F(XmlSecurityTest, ALoopbackAddressNamedByTheDocumentGetsNoRequest) {
  for (const Parser& parser : parsers()) {
    for (const Attack& attack : attacks(parser.root, server.url("/secret"))) {
      SCOPED_TRACE(std::string(parser.name) + ", " + attack.name);
      std::string seen = parser.parse(attack.doctype, attack.reference);
      EXPECT_FALSE(seen.empty()) << "the rest of the document is still read";
      EXPECT_EQ(seen.find(kSecret), std::string::npos) << seen;
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(XmlSecurityTest, TheFetchedCatalogConfigurationLoadsNothingElse) {
  // The resolver fetches this document itself. It declares an entity on /secret, so only the
  // request for /config.xml may arrive.
  server.serve("/config.xml",
               testkit::Reply::bytes("<!DOCTYPE Most [<!ENTITY x SYSTEM \"" + server.url("/secret") + "\">]>" +
                                         withPublisherDomain("<Most><Configurations><Configuration>&x;<Setup "
                                                             "Url=\"https://dl.{domain}/new.exe\"/></Configuration>"
                                                             "</Configurations></Most>"),
                                     "application/xml"));
  // The fallback points at old.exe, so getting new.exe back shows the fetched document was parsed
  // despite its DTD.
  ComponentDescriptor fallback{
      .name = "МОСТ", .file = "most.exe", .url = withPublisherDomain("https://dl.{domain}/old.exe")};
  auto resolved = MostConfigurationResolver::resolveLatestDescriptor(fallback, server.url("/config.xml"),
                                                                     basalt::HttpSession::shared());
  EXPECT_EQ(resolved.url, withPublisherDomain("https://dl.{domain}/new.exe"));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests("/secret").empty());
}

}  // namespace
