#pragma once

#include <string>
#include <string_view>

// The publisher's domain is a build setting; tests write their addresses with
// the placeholder "{domain}" so that they hold for whatever value it has.
inline std::string withPublisherDomain(std::string text) {
  static constexpr std::string_view placeholder = "{domain}";
  const std::string domain = TREADBOX_PUBLISHER_DOMAIN;
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + domain.size())) {
    text.replace(at, placeholder.size(), domain);
  }
  return text;
}
