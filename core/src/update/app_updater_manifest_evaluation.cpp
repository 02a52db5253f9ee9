// The update service's release manifest: strict decoding, the checks of its
// values, the canonical text that its Ed25519 signature covers, and the
// decision whether the release is for this launcher.

#include <nlohmann/json.hpp>
#include <string>

#include "basalt/update/app_updater.h"
#include "basalt/update/base64.h"

namespace basalt {
namespace {

using Json = nlohmann::json;

// The manifest as decoded, with the url's text as it appeared in the JSON:
// the signature covers that text, not a normalised form of it.
struct DecodedManifest {
  AppUpdateRelease release;
  std::string urlText;
};

const Json& member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) throw AppUpdaterError::invalidManifest();
  return *found;
}

std::string stringMember(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_string()) throw AppUpdaterError::invalidManifest();
  return value.get<std::string>();
}

// Integers only: a fraction, an exponent form or a string is refused.
int64_t integerMember(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(value.get<uint64_t>());
  }
  throw AppUpdaterError::invalidManifest();
}

DecodedManifest decode(std::string_view body) {
  Json document = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) throw AppUpdaterError::invalidManifest();

  std::string urlText = stringMember(document, "url");
  auto url = Url::parse(urlText);
  if (!url) throw AppUpdaterError::invalidManifest();

  std::optional<std::string> notes;
  if (auto found = document.find("notes"); found != document.end() && !found->is_null()) {
    if (!found->is_string()) throw AppUpdaterError::invalidManifest();
    notes = found->get<std::string>();
  }
  const Json& mandatory = member(document, "mandatory");
  if (!mandatory.is_boolean()) throw AppUpdaterError::invalidManifest();

  return DecodedManifest{
      .release =
          AppUpdateRelease{
              .version = stringMember(document, "version"),
              .build = integerMember(document, "build"),
              .minOS = stringMember(document, "minOS"),
              .sha256 = stringMember(document, "sha256"),
              .size = integerMember(document, "size"),
              .url = std::move(*url),
              .notes = std::move(notes),
              .mandatory = mandatory.get<bool>(),
              .signature = stringMember(document, "signature"),
          },
      .urlText = std::move(urlText),
  };
}

// Characters, not bytes: the manifest is UTF-8 and its digest is text.
size_t characterCount(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string canonicalText(const DecodedManifest& manifest) {
  const AppUpdateRelease& release = manifest.release;
  return std::string("treadbox-app-update-v1") + "\n" + release.version + "\n" + std::to_string(release.build) + "\n" +
         release.minOS + "\n" + release.sha256 + "\n" + std::to_string(release.size) + "\n" + manifest.urlText + "\n" +
         (release.mandatory ? "1" : "0");
}

}  // namespace

AppUpdateCheckResult AppUpdater::evaluateManifestData(std::string_view body, const Ed25519PublicKey& publicKey,
                                                      std::string_view currentVersion, int64_t currentBuild,
                                                      const host::OSVersion& currentOS) {
  DecodedManifest manifest = decode(body);
  const AppUpdateRelease& release = manifest.release;
  if (!isSecureURL(release.url) || characterCount(release.sha256) != 64 || release.build < 1 || release.size < 1) {
    throw AppUpdaterError::invalidManifest();
  }

  auto signature = base64::decodeStrict(release.signature);
  if (!signature || !publicKey.isValidSignature(*signature, canonicalText(manifest))) {
    throw AppUpdaterError::invalidSignature();
  }

  // A release that this Mac cannot run is never offered.
  if (!isOSAtLeast(currentOS, release.minOS)) return AppUpdateCheckResult::upToDate();
  // The build number decides; the version only breaks a tie.
  const bool newer = currentBuild < release.build ||
                     (currentBuild == release.build && compareVersions(release.version, currentVersion) > 0);
  if (!newer) return AppUpdateCheckResult::upToDate();
  return AppUpdateCheckResult::available(std::move(manifest.release));
}

}  // namespace basalt
