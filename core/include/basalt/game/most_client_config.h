#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace basalt {

// The mod catalog's Tanki.Most.config as bytes plus what it says about its
// game clients (the elements /Model/Clients/Client). Parsing never loads
// external entities or DTDs. Changes rewrite only the `IsActive` values they
// concern; whitespace, attribute order and quotes, entity and character
// references, empty elements, the DTD and an encoding mark stay byte for
// byte.
class MostClientConfig {
 public:
  struct Client {
    std::optional<std::string> path;      // the `Path` attribute
    std::optional<std::string> isActive;  // the `IsActive` attribute, decoded

    // "true" or "1" in any letter case; a missing attribute is inactive.
    bool active() const;
  };

  // Nothing when the bytes are not a well-formed XML document.
  static std::optional<MostClientConfig> parse(std::string_view bytes);

  const std::string& bytes() const { return bytes_; }
  // In document order.
  const std::vector<Client>& clients() const { return clients_; }

  // The document with `IsActive` of every active client set to "false" and
  // then that of the client at `index` set to "true". Clients without the
  // attribute are left as they are. Throws std::out_of_range for a bad index
  // and std::system_error (illegal byte sequence) when a value cannot be
  // found among the bytes (a document in an encoding that is not a superset
  // of ASCII), so that nothing is ever written at a wrong place.
  std::string selectingClient(size_t index) const;

 private:
  struct ValueRange {
    size_t begin;
    size_t end;
  };

  std::string bytes_;
  std::vector<Client> clients_;
  std::vector<std::optional<ValueRange>> isActiveRanges_;  // one per client
};

}  // namespace basalt
