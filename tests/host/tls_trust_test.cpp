/*
 * Tests the choice of TLS trust. System root certificates in PEM come first when they are given.
 * Otherwise the bundled certificate file in a resources folder is used if it exists, and otherwise
 * the client's default. The DER-to-PEM conversion is also tested.
 */
#include "basalt/host/tls_trust.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using basalt::host::TlsTrust;

// The search resumes one byte past each marker found, so each BEGIN marker is counted once.
size_t certificatesIn(const std::string& pem) {
  size_t count = 0;
  for (size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  return count;
}

TEST(TlsTrust, TheSystemsRootsComeFirstThenTheShippedBundleThenTheClientsDefault) {
  testkit::TempDir dir;
  const fs::path withBundle = dir / "Resources";
  // The bundle file only has to exist; one marker line is enough here.
  testkit::writeFile(withBundle / basalt::host::kBundledCertificatesFile, "-----BEGIN CERTIFICATE-----\n");
  const fs::path withoutBundle = dir / "Empty";
  fs::create_directories(withoutBundle);

  const TlsTrust system = basalt::host::chooseTlsTrust("roots", withBundle);
  EXPECT_EQ(system.source, TlsTrust::Source::certificates);
  EXPECT_EQ(system.pem, "roots");

  // An empty roots string counts as no system roots.
  const TlsTrust shipped = basalt::host::chooseTlsTrust("", withBundle);
  EXPECT_EQ(shipped.source, TlsTrust::Source::file);
  EXPECT_EQ(shipped.file, withBundle / basalt::host::kBundledCertificatesFile);

  EXPECT_EQ(basalt::host::chooseTlsTrust("", withoutBundle).source, TlsTrust::Source::clientDefault);
  // Linux keeps the system's store, which libcurl reads by default.
  EXPECT_EQ(basalt::host::platformTlsTrust(withBundle).source, TlsTrust::Source::clientDefault);
}

TEST(TlsTrust, TheBuiltBundleShipsMozillasRootsInItsResources) {
  // The built bundle's location comes from a macro.
  const fs::path resources = fs::path(TREADBOX_BUNDLE_DIR) / "Contents" / "Resources";
  const TlsTrust shipped = basalt::host::chooseTlsTrust("", resources);
  ASSERT_EQ(shipped.source, TlsTrust::Source::file);
  // More than 100 certificates shows a full root set was shipped, not a placeholder.
  EXPECT_GT(certificatesIn(testkit::readFile(shipped.file)), 100u);
}

TEST(TlsTrust, DerCertificatesBecomePemBlocksOfSixtyFourColumnLines) {
  // 100 bytes of 0xA5: "paWl" for every three of them, "pQ==" for the last.
  std::string quartets;
  // 100 bytes make 33 full three-byte groups plus one byte, which is 34 quartets. At 16 quartets
  // per 64-column line that gives 16, 16, then "paWl" and "pQ==".
  for (int i = 0; i < 16; ++i) quartets += "paWl";
  const std::string pem = basalt::host::pemCertificates({std::string(100, '\xA5'), "abc"});
  EXPECT_EQ(pem, "-----BEGIN CERTIFICATE-----\n" + quartets + "\n" + quartets + "\npaWlpQ==\n" +
                     "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n");
  // No certificates give an empty string, with no BEGIN or END lines.
  EXPECT_EQ(basalt::host::pemCertificates({}), "");
}

}  // namespace
