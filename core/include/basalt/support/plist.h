#pragma once

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace basalt::plist {

struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// An owned property-list node (libplist's plist_t).
using Node = std::unique_ptr<void, NodeDeleter>;

// Parses a property list in XML or binary format; null on malformed input.
Node parse(std::string_view bytes);

// The XML form of a node.
std::string toXml(plist_t node);

// The string stored under `key` in a dictionary node, if it is a string.
std::optional<std::string> stringForKey(plist_t dictionary, const char* key);

}  // namespace basalt::plist
