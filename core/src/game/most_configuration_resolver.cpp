// Which setup program of the mod catalog the publisher currently offers,
// asked from its own XML configuration.
#include "basalt/game/most_configuration_resolver.h"

#include "basalt/support/text.h"
#include "basalt/support/xml.h"

namespace basalt {
namespace {

constexpr std::string_view kPublisherDomain = TREADBOX_PUBLISHER_DOMAIN;
static_assert(!kPublisherDomain.empty(), "the publisher's domain is a build setting and cannot be empty");
// The configuration is a short document; anything far larger is not one.
constexpr size_t kMaximumConfigurationBytes = 1024 * 1024;

// Thrown from the body callback to stop a download that grows past the limit; it is caught below
// along with every other exception and leads to the fallback.
class ConfigurationTooLarge : public std::exception {};

}  // namespace

// Accepts only https on the publisher domain or a subdomain of it, compared without ASCII case,
// with no user or password in the URL. A host ending in the domain's text without a dot before it
// is refused.
bool MostConfigurationResolver::isTrustedLestaURL(const Url& url) {
  if (url.scheme() != "https") return false;
  auto host = url.host();
  if (!host || host->empty()) return false;
  std::string lowercaseHost = text::toLowerAscii(*host);
  std::string domain = text::toLowerAscii(kPublisherDomain);
  bool onDomain = lowercaseHost == domain || lowercaseHost.ends_with("." + domain);
  return onDomain && !url.user() && !url.password();
}

// Returns the Url of the first Setup child in the first configuration whose Available attribute is
// missing or reads "true" after trimming, and whose address parses and passes isTrustedLestaURL; a
// rejected address moves on to the next configuration.
std::optional<Url> MostConfigurationResolver::parseSetupURL(std::string_view xml) {
  xml::Document document = xml::parse(xml);
  if (!document) return std::nullopt;
  for (xmlNode* configuration : xml::select(document.get(), "/Most/Configurations/Configuration")) {
    auto available = xml::attribute(configuration, "Available");
    if (available && !text::equalsIgnoringAsciiCase(text::trim(*available), "true")) continue;
    auto setup = xml::select(document.get(), "Setup[1]", configuration);
    if (setup.empty()) continue;
    auto address = xml::attribute(setup.front(), "Url");
    if (!address) continue;
    auto url = Url::parse(text::trim(*address));
    if (url && isTrustedLestaURL(*url)) return url;
  }
  return std::nullopt;
}

// Falls back to the given descriptor when there is no config URL, on any send error or an
// oversized body, on a non-success status, or when no usable setup address is found.
ComponentDescriptor MostConfigurationResolver::resolveLatestDescriptor(const ComponentDescriptor& fallback,
                                                                       const std::optional<std::string>& configURL,
                                                                       const HttpSession& session,
                                                                       std::chrono::seconds timeout) {
  if (!configURL) return fallback;
  HttpRequest request{
      .url = *configURL, .headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}}, .timeout = timeout};
  std::string body;
  HttpResponseHead head;
  try {
    head = session.send(request, [&](const HttpResponseHead&, std::string_view chunk) {
      // With the 1 MiB limit, a 600 KiB body followed by a 500 KiB chunk aborts the download.
      if (body.size() + chunk.size() > kMaximumConfigurationBytes) throw ConfigurationTooLarge();
      body.append(chunk);
    });
  } catch (const std::exception&) {
    return fallback;
  }
  if (!head.isSuccess()) return fallback;

  auto setup = parseSetupURL(body);
  if (!setup) return fallback;
  std::string setupText = setup->text();
  auto fallbackURL = Url::parse(fallback.url);
  // The same address, matched either as text or as a parsed URL, keeps the fallback together with
  // its checksum.
  if (setupText == fallback.url || (fallbackURL && *fallbackURL == *setup)) return fallback;

  ComponentDescriptor latest = fallback;
  latest.url = setupText;
  // The fallback's SHA-256 belongs to its own file, so a new address must not carry it over.
  latest.sha256.clear();
  return latest;
}

}  // namespace basalt
