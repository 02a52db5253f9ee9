// The XML that the game, its launcher and the mod catalog write: paths.xml
// through the event parser, Tanki.Most.config with its byte-preserving edit,
// and the catalog's remote configuration.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "basalt/game/most_client_config.h"
#include "basalt/game/most_configuration_resolver.h"
#include "basalt/game/path_declarations.h"
#include "basalt/support/text.h"

using namespace basalt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);

  PathDeclarations declarations;
  if (declarations.parse(xml) && declarations.text) __builtin_trap();

  if (auto config = MostClientConfig::parse(xml)) {
    for (size_t i = 0; i < config->clients().size(); ++i) {
      try {
        // Checks its own result against a fresh parse and throws when the
        // edit would change anything but the IsActive values.
        std::string edited = config->selectingClient(i);
        if (config->clients()[i].isActive && !MostClientConfig::parse(edited)->clients()[i].active()) __builtin_trap();
      } catch (const std::system_error&) {
      }
    }
  }

  // Whatever the document says, only the publisher's own https hosts come out.
  if (auto url = MostConfigurationResolver::parseSetupURL(xml)) {
    if (url->scheme() != "https" || url->user() || url->password()) __builtin_trap();
    const std::string domain = text::toLowerAscii(TREADBOX_PUBLISHER_DOMAIN);
    const std::string host = text::toLowerAscii(url->host().value_or(""));
    if (host != domain && !host.ends_with("." + domain)) __builtin_trap();
  }
  return 0;
}
