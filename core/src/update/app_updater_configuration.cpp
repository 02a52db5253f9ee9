// Where the updater's endpoint and public key come from: the bundle's
// "commerce.json" resource first, then two keys of its Info.plist. A source
// with any problem is skipped without a word.

#include <nlohmann/json.hpp>

#include "basalt/support/atomic_file.h"
#include "basalt/support/plist.h"
#include "basalt/update/app_updater.h"
#include "basalt/update/base64.h"

namespace basalt {
namespace {

constexpr std::string_view endpointPathComponent = "v1/app-update";

// `base` with "v1/app-update" appended to its path, a single slash between;
// query and fragment stay as they are.
std::optional<Url> appendingEndpointPath(const Url& base) {
  std::string path = base.path();
  if (path.empty() || path.back() != '/') path += '/';
  std::string reference = path + std::string(endpointPathComponent);
  if (auto query = base.query()) reference += "?" + *query;
  if (auto fragment = base.fragment()) reference += "#" + *fragment;
  auto endpoint = base.resolve(reference);
  // A path that begins with "//" would read as another host; such a base
  // cannot name an endpoint.
  if (!endpoint || endpoint->host() != base.host() || endpoint->port() != base.port()) return std::nullopt;
  return endpoint;
}

std::optional<Ed25519PublicKey> publicKeyFromBase64(const std::string& text) {
  auto raw = base64::decodeStrict(text);
  if (!raw) return std::nullopt;
  return Ed25519PublicKey::fromRaw(*raw);
}

std::optional<AppUpdater::Configuration> loadFromInfoPlist(const std::filesystem::path& infoPlist) {
  plist::Node root;
  try {
    root = plist::parse(readFile(infoPlist));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto urlText = plist::stringForKey(root.get(), "AppUpdateURL");
  auto keyText = plist::stringForKey(root.get(), "AppUpdatePublicKey");
  if (!urlText || !keyText) return std::nullopt;
  auto url = Url::parse(*urlText);
  if (!url || !AppUpdater::isSecureURL(*url)) return std::nullopt;
  auto key = publicKeyFromBase64(*keyText);
  if (!key) return std::nullopt;
  // A bare host names the service, whose endpoint is below it; any other
  // path already names the endpoint.
  if (url->path() == "/") {
    url = appendingEndpointPath(*url);
    if (!url) return std::nullopt;
  }
  return AppUpdater::Configuration{std::move(*url), *key};
}

}  // namespace

bool AppUpdater::isSecureURL(const Url& url) {
  auto host = url.host();
  return url.scheme() == "https" && host && !host->empty() && !url.user() && !url.password();
}

std::optional<AppUpdater::Configuration> AppUpdater::loadFromCommerceJSON(const std::filesystem::path& file) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(readFile(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  auto baseURL = document.find("baseURL");
  auto publicKey = document.find("publicKey");
  if (baseURL == document.end() || !baseURL->is_string() || publicKey == document.end() || !publicKey->is_string()) {
    return std::nullopt;
  }
  auto base = Url::parse(baseURL->get<std::string>());
  if (!base || !isSecureURL(*base) || base->query() || base->fragment()) return std::nullopt;
  auto key = publicKeyFromBase64(publicKey->get<std::string>());
  if (!key) return std::nullopt;
  auto endpoint = appendingEndpointPath(*base);
  if (!endpoint) return std::nullopt;
  return Configuration{std::move(*endpoint), *key};
}

std::optional<AppUpdater::Configuration> AppUpdater::loadDefaultConfiguration(const host::BundleLayout& bundle) {
  // A missing resource reads as unusable like any other problem in it.
  if (auto configuration = loadFromCommerceJSON(bundle.resources / "commerce.json")) return configuration;
  return loadFromInfoPlist(bundle.infoPlist);
}

}  // namespace basalt
