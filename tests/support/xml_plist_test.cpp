#include <gtest/gtest.h>

#include "basalt/support/plist.h"
#include "basalt/support/xml.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

TEST(Xml, SelectsNodesAndAttributes) {
  auto doc = xml::parse(R"(<config><client id="wot" path="C:\Games\Tanki"/><client id="other"/></config>)");
  ASSERT_TRUE(doc);
  auto clients = xml::select(doc.get(), "/config/client");
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(xml::attribute(clients[0], "path"), "C:\\Games\\Tanki");
  EXPECT_FALSE(xml::attribute(clients[1], "path"));
  EXPECT_EQ(xml::content(xml::select(doc.get(), "/config/client[@id='other']/@id").at(0)), "other");
  EXPECT_TRUE(xml::select(doc.get(), "///not xpath").empty());
  EXPECT_FALSE(xml::parse("<unclosed>"));
}

TEST(Xml, ExternalEntitiesAreNeverLoaded) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "secret.txt", "TOP-SECRET-CONTENT");
  std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY leak SYSTEM \"file://" +
                         (dir / "secret.txt").string() + "\">]>\n<r>&leak;</r>";
  auto doc = xml::parse(document);
  if (doc) {
    EXPECT_EQ(xml::serialize(doc.get()).find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(xml::content(xmlDocGetRootElement(doc.get())).find("TOP-SECRET"), std::string::npos);
  }
}

TEST(Plist, ReadsXmlAndBinaryAndWritesXml) {
  const std::string xmlText = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleShortVersionString</key><string>1.2.3</string><key>N</key><integer>5</integer></dict></plist>)";
  auto node = plist::parse(xmlText);
  ASSERT_TRUE(node);
  EXPECT_EQ(plist::stringForKey(node.get(), "CFBundleShortVersionString"), "1.2.3");
  EXPECT_FALSE(plist::stringForKey(node.get(), "N")) << "not a string";
  EXPECT_FALSE(plist::stringForKey(node.get(), "absent"));

  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(node.get(), &binary, &length);
  ASSERT_NE(binary, nullptr);
  std::string binaryText(binary, length);
  std::free(binary);
  ASSERT_EQ(binaryText.rfind("bplist00", 0), 0u);
  auto fromBinary = plist::parse(binaryText);
  ASSERT_TRUE(fromBinary);
  EXPECT_NE(plist::toXml(fromBinary.get()).find("<string>1.2.3</string>"), std::string::npos);

  EXPECT_FALSE(plist::parse(""));
  EXPECT_FALSE(plist::parse("garbage that is no plist"));
}

}  // namespace
}  // namespace basalt
