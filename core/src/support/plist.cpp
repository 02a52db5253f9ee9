/*
 * Wraps libplist: parse turns raw bytes into a Node, toXml renders a node as XML text, and
 * stringForKey reads one string entry of a dictionary; each copies libplist's C buffer into a
 * std::string and frees the buffer.
 */
#include "basalt/support/plist.h"

#include <cstdint>
#include <cstdlib>

namespace basalt::plist {

Node parse(std::string_view bytes) {
  // Empty input, and input too long for libplist's uint32_t length, yields an empty Node without
  // calling the parser.
  if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return Node(root);
}

std::string toXml(plist_t node) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  if (xml == nullptr) return {};
  std::string result(xml, length);
  plist_to_xml_free(xml);
  return result;
}

std::optional<std::string> stringForKey(plist_t dictionary, const char* key) {
  if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(dictionary, key);
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (value == nullptr) return std::nullopt;
  std::string result(value);
  std::free(value);  // libplist 2.2 hands out malloc()ed strings
  return result;
}

}  // namespace basalt::plist
