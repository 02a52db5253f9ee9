#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>

#include "basalt/support/plist.h"
#include "basalt/support/plist_error.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

constexpr const char* templatePlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.wrapper</string>
	<key>CFBundleName</key>
	<string>Template</string>
	<key>Program Name and Path</key>
	<string>/windows/system32/winecfg.exe</string>
	<key>WINEESYNC</key>
	<string>1</string>
</dict>
</plist>
)";

// The file's identity: an atomic rewrite gives it a new inode.
ino_t inode(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_ino;
}

class WrapperConfiguration : public ::testing::Test {
 protected:
  void SetUp() override { testkit::writeFile(paths.wrapperInfoPlist(), templatePlist); }

  plist::Node read() const {
    plist::Node root = plist::parse(testkit::readFile(paths.wrapperInfoPlist()));
    EXPECT_TRUE(root);
    return root;
  }
  static std::optional<uint64_t> integer(plist_t root, const char* key) {
    plist_t item = plist_dict_get_item(root, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_UINT) return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(item, &value);
    return value;
  }

  testkit::TempDir dir;
  AppPaths paths{dir / "support"};
};

TEST_F(WrapperConfiguration, WritesEveryKeyWithItsTypeAndKeepsTheOthers) {
  configureWrapperPlist(paths, "/Games/Lesta/lgc.exe", "--silent -x");
  plist::Node root = read();
  const std::map<const char*, const char*> strings = {{"CFBundleName", "Lesta Game Center"},
                                                      {"CFBundleDisplayName", "Lesta Game Center"},
                                                      {"Program Flags", "--silent -x"},
                                                      {"WINEDEBUG", "err+all,fixme-d3dkmt"},
                                                      {"Program Name and Path", "/Games/Lesta/lgc.exe"},
                                                      {"CFBundleIdentifier", "com.example.wrapper"}};
  for (const auto& [key, value] : strings) EXPECT_EQ(plist::stringForKey(root.get(), key), value) << key;
  const std::map<const char*, uint64_t> integers = {{"Debug Mode", 1}, {"D3DMETAL", 0},  {"D9VK", 1},
                                                    {"DXVK", 0},       {"WINEESYNC", 1}, {"WINEMSYNC", 1}};
  for (const auto& [key, value] : integers) EXPECT_EQ(integer(root.get(), key), value) << key;
  EXPECT_EQ(plist_dict_get_size(root.get()), 12u) << "4 template keys, 11 written, 3 of them replaced";
  EXPECT_EQ(testkit::readFile(paths.wrapperInfoPlist()).rfind("<?xml", 0), 0u);
}

TEST_F(WrapperConfiguration, TheSameValuesAgainLeaveTheFileAlone) {
  configureWrapperPlist(paths, "/Games/Lesta/lgc.exe", "");
  const ino_t written = inode(paths.wrapperInfoPlist());
  const std::string contents = testkit::readFile(paths.wrapperInfoPlist());
  configureWrapperPlist(paths, "/Games/Lesta/lgc.exe", "");
  configureWrapperPlist(paths, std::nullopt, "");  // the path stays as it is
  EXPECT_EQ(inode(paths.wrapperInfoPlist()), written);
  EXPECT_EQ(testkit::readFile(paths.wrapperInfoPlist()), contents);

  configureWrapperPlist(paths, "/Games/Lesta/lgc.exe", "-new");
  EXPECT_NE(inode(paths.wrapperInfoPlist()), written);
}

TEST_F(WrapperConfiguration, TheModCatalogGetsItsOwnDisplayName) {
  const struct {
    std::optional<std::string> program;
    const char* name;
  } cases[] = {
      {"/Program Files/Lesta/Most/Tanki.Most.exe", "most"},
      {"/Program Files/Lesta/Most/TANKI.MOST.EXE", "most"},
      {"/Most/Tanki.Most.exe/", "most"},  // the last non-empty component
      {"Tanki.Most.exe", "most"},
      {"/Most/Tanki.Most.exe.bak", "Lesta Game Center"},
      {"/Tanki.Most.exe/lgc.exe", "Lesta Game Center"},
      {"/lgc_installer.exe", "Lesta Game Center"},
      {std::nullopt, "Lesta Game Center"},
  };
  for (const auto& c : cases) {
    configureWrapperPlist(paths, c.program, "");
    plist::Node root = read();
    EXPECT_EQ(plist::stringForKey(root.get(), "CFBundleName"), c.name) << c.program.value_or("(none)");
    EXPECT_EQ(plist::stringForKey(root.get(), "CFBundleDisplayName"), c.name);
  }
}

TEST_F(WrapperConfiguration, WithoutAProgramPathThatKeyIsNeitherAddedNorRemoved) {
  configureWrapperPlist(paths, std::nullopt, "");
  EXPECT_EQ(plist::stringForKey(read().get(), "Program Name and Path"), "/windows/system32/winecfg.exe");

  testkit::writeFile(paths.wrapperInfoPlist(), "<plist version=\"1.0\"><dict/></plist>");
  configureWrapperPlist(paths, std::nullopt, "");
  EXPECT_EQ(plist_dict_get_item(read().get(), "Program Name and Path"), nullptr);
}

TEST_F(WrapperConfiguration, ABinaryPropertyListIsReadAndWrittenBackAsXml) {
  plist::Node original = plist::parse(templatePlist);
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(original.get(), &binary, &length);
  testkit::writeFile(paths.wrapperInfoPlist(), std::string(binary, length));
  std::free(binary);

  configureWrapperPlist(paths, "/lgc.exe", "");
  const std::string written = testkit::readFile(paths.wrapperInfoPlist());
  EXPECT_EQ(written.rfind("<?xml", 0), 0u);
  EXPECT_EQ(plist::stringForKey(read().get(), "CFBundleIdentifier"), "com.example.wrapper");
}

TEST_F(WrapperConfiguration, UnusableFilesFailAndStayAsTheyWere) {
  const std::string array = "<plist version=\"1.0\"><array><string>x</string></array></plist>";
  testkit::writeFile(paths.wrapperInfoPlist(), array);
  try {
    configureWrapperPlist(paths, "/lgc.exe", "");
    FAIL() << "no error";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), WrapperManagerError::Kind::invalidArchiveLayout);
    EXPECT_STREQ(error.what(), "Неожиданная структура архива: Info.plist обёртки не является словарём.");
  }
  EXPECT_EQ(testkit::readFile(paths.wrapperInfoPlist()), array);

  testkit::writeFile(paths.wrapperInfoPlist(), "not a property list");
  EXPECT_THROW(configureWrapperPlist(paths, "/lgc.exe", ""), PropertyListError);
  EXPECT_EQ(testkit::readFile(paths.wrapperInfoPlist()), "not a property list");

  fs::remove(paths.wrapperInfoPlist());
  EXPECT_THROW(configureWrapperPlist(paths, "/lgc.exe", ""), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(paths.wrapperInfoPlist()));
}

}  // namespace
}  // namespace basalt
