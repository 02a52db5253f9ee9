#include "basalt/game/most_client_config.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "basalt/support/text.h"
#include "basalt/support/xml.h"

namespace basalt {
namespace {

constexpr const char* kClientsPath = "/Model/Clients/Client";

// Where each element's start tag ends in the parsed bytes. libxml2 keeps no
// byte positions in its tree, so the parse reports them as it builds the
// tree: when an element starts, the parser stands at the ">" or "/>" that
// closes its start tag.
struct TagEnds {
  xmlParserCtxt* documentParser = nullptr;
  std::unordered_map<const xmlNode*, long> offsets;
};

void recordStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                        int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                        const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  long offset = xmlByteConsumed(parser);
  xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                        attributes);
  auto* tagEnds = static_cast<TagEnds*>(parser->_private);
  // Elements that come from an entity's replacement text have no place of
  // their own in the bytes.
  if (parser == tagEnds->documentParser && parser->inputNr == 1 && parser->node != nullptr) {
    tagEnds->offsets[parser->node] = offset;
  }
}

void ignoreError(void*, xmlErrorPtr) {}

struct ParserDeleter {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Parses with the safe options and reports where each start tag ends.
xml::Document parseRecordingTagEnds(std::string_view bytes, TagEnds& tagEnds) {
  xml::lockDownExternalResources();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
  if (!parser) return nullptr;
  parser->sax->startElementNs = recordStartElement;
  parser->sax->serror = ignoreError;
  parser->_private = &tagEnds;
  tagEnds.documentParser = parser.get();
  return xml::Document(xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                         xml::kSafeParseOptions));
}

// An attribute written in the element's tag itself, without namespace (never
// a default from the DTD), decoded.
std::optional<std::string> ownAttribute(const xmlNode* element, const char* name) {
  for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (attribute->ns != nullptr || !xmlStrEqual(attribute->name, reinterpret_cast<const xmlChar*>(name))) continue;
    xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
    std::string result = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return result;
  }
  return std::nullopt;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes between the quotes of `attribute` in the start tag of
// `element` that ends at `tagEnd`. The tag starts at the nearest "<" before
// its end, since a well-formed tag holds no other "<".
std::optional<std::pair<size_t, size_t>> locateAttributeValue(std::string_view bytes, long tagEnd,
                                                              std::string_view element, std::string_view attribute) {
  if (tagEnd < 0 || static_cast<size_t>(tagEnd) >= bytes.size()) return std::nullopt;
  auto end = static_cast<size_t>(tagEnd);
  if (bytes[end] != '>' && bytes[end] != '/') return std::nullopt;
  size_t open = bytes.rfind('<', end);
  if (open == std::string_view::npos) return std::nullopt;
  size_t base = open + 1;
  std::string_view tag = bytes.substr(base, end - base);

  size_t at = 0;
  while (at < tag.size() && !isXmlSpace(tag[at])) ++at;
  if (tag.substr(0, at) != element) return std::nullopt;
  auto skipSpace = [&] {
    while (at < tag.size() && isXmlSpace(tag[at])) ++at;
  };
  for (;;) {
    skipSpace();
    if (at >= tag.size()) return std::nullopt;
    size_t nameStart = at;
    while (at < tag.size() && !isXmlSpace(tag[at]) && tag[at] != '=') ++at;
    std::string_view name = tag.substr(nameStart, at - nameStart);
    skipSpace();
    if (at >= tag.size() || tag[at] != '=') return std::nullopt;
    ++at;
    skipSpace();
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return std::nullopt;
    size_t close = tag.find(tag[at], at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (name == attribute) return std::pair(base + at + 1, base + close);
    at = close + 1;
  }
}

[[noreturn]] void failToLocate(const std::string& what) {
  throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "mod catalog configuration: " + what);
}

}  // namespace

bool MostClientConfig::Client::active() const {
  if (!isActive) return false;
  std::string value = text::toLowerAscii(*isActive);
  return value == "true" || value == "1";
}

std::optional<MostClientConfig> MostClientConfig::parse(std::string_view bytes) {
  TagEnds tagEnds;
  xml::Document document = parseRecordingTagEnds(bytes, tagEnds);
  if (!document) return std::nullopt;

  MostClientConfig config;
  config.bytes_ = std::string(bytes);
  for (xmlNode* node : xml::select(document.get(), kClientsPath)) {
    if (node->type != XML_ELEMENT_NODE) continue;
    Client client{.path = ownAttribute(node, "Path"), .isActive = ownAttribute(node, "IsActive")};
    std::optional<ValueRange> range;
    auto offset = tagEnds.offsets.find(node);
    if (client.isActive && offset != tagEnds.offsets.end()) {
      if (auto located = locateAttributeValue(bytes, offset->second, "Client", "IsActive")) {
        range = ValueRange{located->first, located->second};
      }
    }
    config.clients_.push_back(std::move(client));
    config.isActiveRanges_.push_back(range);
  }
  return config;
}

std::string MostClientConfig::selectingClient(size_t index) const {
  if (index >= clients_.size()) throw std::out_of_range("no client " + std::to_string(index));

  struct Edit {
    ValueRange range;
    std::string_view value;
  };
  std::vector<Edit> edits;
  std::vector<Client> expected = clients_;
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (!clients_[i].isActive || (i != index && !clients_[i].active())) continue;
    if (!isActiveRanges_[i]) failToLocate("the IsActive value of client " + std::to_string(i) + " is not in its bytes");
    std::string_view value = i == index ? "true" : "false";
    edits.push_back({*isActiveRanges_[i], value});
    expected[i].isActive = std::string(value);
  }

  std::string result = bytes_;
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.begin > b.range.begin; });
  for (const Edit& edit : edits) {
    result.replace(edit.range.begin, edit.range.end - edit.range.begin, edit.value);
  }

  // The edit worked on byte positions; make sure it changed exactly what it
  // meant to before anybody writes it.
  auto check = parse(result);
  if (!check || check->clients_.size() != expected.size() ||
      !std::equal(expected.begin(), expected.end(), check->clients_.begin(),
                  [](const Client& a, const Client& b) { return a.path == b.path && a.isActive == b.isActive; })) {
    failToLocate("rewriting IsActive would change more than its values");
  }
  return result;
}

}  // namespace basalt
