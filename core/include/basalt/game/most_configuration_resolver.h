#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "basalt/download/http_session.h"
#include "basalt/foundation/components_manifest.h"
#include "basalt/support/url.h"

namespace basalt {

// Asks the publisher's own XML configuration which setup program of the mod
// catalog is current, so that the launcher installs that one even when its
// manifest names an older one. Only setup programs on the publisher's
// servers are accepted (https, the publisher's domain or a subdomain of it,
// no user name or password in the URL). Nothing here fails: every problem
// leads back to the manifest's descriptor.
class MostConfigurationResolver {
 public:
  static constexpr std::chrono::seconds configRequestTimeout{10};

  // `fallback` is the manifest's `most`, `configURL` its `mostConfigURL`.
  // Without a configuration, when the request fails, answers outside 200-299
  // or names no trusted setup program: `fallback`. When the named program is
  // `fallback`'s own URL: `fallback` unchanged. Otherwise `fallback` with
  // that URL and no SHA-256 (the publisher publishes none), keeping its
  // mirrors. The request bypasses every cache. `timeout` is the longest wait
  // for the connection or for data.
  static ComponentDescriptor resolveLatestDescriptor(const ComponentDescriptor& fallback,
                                                     const std::optional<std::string>& configURL,
                                                     const HttpSession& session,
                                                     std::chrono::seconds timeout = configRequestTimeout);

  // The first trusted setup URL of an available configuration in the
  // document (/Most/Configurations/Configuration, its first Setup child's
  // Url attribute), or nothing.
  static std::optional<Url> parseSetupURL(std::string_view xml);

  // Whether a URL is on the publisher's servers: https, the publisher's
  // domain or a subdomain of it, no user name or password. Also the rule on
  // the final URL (after redirects) of a setup program fetched without a
  // digest.
  static bool isTrustedLestaURL(const Url& url);
};

}  // namespace basalt
