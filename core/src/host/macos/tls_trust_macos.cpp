// macOS: the root certificates the Mac trusts, read from the Security
// framework when the launcher starts and handed to libcurl as PEM, so that
// the launcher trusts what the Mac trusts today rather than a list frozen
// into the application. Not built on the Linux development host; kept to
// the documented Security and Core Foundation interfaces.

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <string>
#include <vector>

#include "basalt/host/tls_trust.h"

namespace basalt::host {
namespace {

// A Core Foundation object that this code owns, released when it goes away.
template <class Ref>
struct Owned {
  Ref ref = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ref != nullptr) CFRelease(ref);
  }
};

SecCertificateRef certificateAt(CFArrayRef certificates, CFIndex index) {
  const void* value = CFArrayGetValueAtIndex(certificates, index);
  if (value == nullptr || CFGetTypeID(value) != SecCertificateGetTypeID()) return nullptr;
  return static_cast<SecCertificateRef>(const_cast<void*>(value));
}

std::string derOf(SecCertificateRef certificate) {
  Owned<CFDataRef> data;
  data.ref = SecCertificateCopyData(certificate);
  if (data.ref == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.ref)),
                     static_cast<size_t>(CFDataGetLength(data.ref)));
}

// A root that an administrator added (a company's own authority, or the
// one of a security program that inspects TLS) counts when its settings
// make it a root and none of them denies it. An empty list of settings
// means "always trusted"; an entry without a result means "trusted as root".
bool isAdministratorsRoot(SecCertificateRef certificate) {
  Owned<CFArrayRef> settings;
  if (SecTrustSettingsCopyTrustSettings(certificate, kSecTrustSettingsDomainAdmin, &settings.ref) != errSecSuccess ||
      settings.ref == nullptr) {
    return false;
  }
  const CFIndex count = CFArrayGetCount(settings.ref);
  bool root = count == 0;
  for (CFIndex i = 0; i < count; ++i) {
    const void* entry = CFArrayGetValueAtIndex(settings.ref, i);
    if (entry == nullptr || CFGetTypeID(entry) != CFDictionaryGetTypeID()) return false;
    SecTrustSettingsResult result = kSecTrustSettingsResultTrustRoot;
    const void* number = CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), kSecTrustSettingsResult);
    if (number != nullptr) {
      SInt32 value = 0;
      if (CFGetTypeID(number) != CFNumberGetTypeID() ||
          !CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &value)) {
        return false;
      }
      result = static_cast<SecTrustSettingsResult>(value);
    }
    if (result == kSecTrustSettingsResultDeny) return false;
    if (result == kSecTrustSettingsResultTrustRoot || result == kSecTrustSettingsResultTrustAsRoot) root = true;
  }
  return root;
}

// The DER certificates of one trust-settings domain that `counts` accepts.
void appendDomain(SecTrustSettingsDomain domain, bool (*counts)(SecCertificateRef), std::vector<std::string>& der) {
  Owned<CFArrayRef> certificates;
  if (SecTrustSettingsCopyCertificates(domain, &certificates.ref) != errSecSuccess || certificates.ref == nullptr) {
    return;
  }
  for (CFIndex i = 0, count = CFArrayGetCount(certificates.ref); i < count; ++i) {
    SecCertificateRef certificate = certificateAt(certificates.ref, i);
    if (certificate == nullptr || (counts != nullptr && !counts(certificate))) continue;
    std::string bytes = derOf(certificate);
    if (!bytes.empty()) der.push_back(std::move(bytes));
  }
}

}  // namespace

TlsTrust platformTlsTrust(const std::filesystem::path& resources) {
  std::vector<std::string> der;
  // The system's own roots, every one of them a trusted root.
  appendDomain(kSecTrustSettingsDomainSystem, nullptr, der);
  // Roots added for the whole Mac only with the system's roots beside them:
  // on their own they would shut out every public server.
  if (!der.empty()) appendDomain(kSecTrustSettingsDomainAdmin, isAdministratorsRoot, der);
  return chooseTlsTrust(pemCertificates(der), resources);
}

}  // namespace basalt::host
