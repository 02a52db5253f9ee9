#include "basalt/game/path_declarations.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "basalt/support/text.h"
#include "basalt/support/xml.h"

namespace basalt {
namespace {

struct ParserDeleter {
  void operator()(xmlParserCtxt* context) const {
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
  }
};

std::string_view view(const xmlChar* text, int length) {
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(length)};
}

PathDeclarations& delegateOf(void* context) {
  return *static_cast<PathDeclarations*>(static_cast<xmlParserCtxt*>(context)->_private);
}

// An attribute value as the parser hands it over keeps entity references
// ("&#38;" for "&", "&name;" for declared entities); decode them the way
// libxml2 does for its own document tree.
std::string decodedAttributeValue(xmlParserCtxt* context, const xmlChar* begin, const xmlChar* end) {
  std::string_view raw = view(begin, static_cast<int>(end - begin));
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  xmlChar* decoded =
      xmlStringLenDecodeEntities(context, begin, static_cast<int>(end - begin), XML_SUBSTITUTE_REF, 0, 0, 0);
  if (decoded == nullptr) return std::string(raw);
  std::string result(reinterpret_cast<const char*>(decoded));
  xmlFree(decoded);
  return result;
}

void onStartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int,
                    const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
  if (prefix != nullptr) return;  // "p:Path" is not named Path
  std::optional<std::string> mask;
  // Five entries per attribute: local name, prefix, URI, value start, value end.
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar** attribute = attributes + 5 * i;
    if (attribute[1] == nullptr && xmlStrEqual(attribute[0], reinterpret_cast<const xmlChar*>("mask"))) {
      mask = decodedAttributeValue(static_cast<xmlParserCtxt*>(context), attribute[3], attribute[4]);
    }
  }
  delegateOf(context).startElement(reinterpret_cast<const char*>(localName), mask);
}

void onEndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*) {
  if (prefix != nullptr) return;
  delegateOf(context).endElement(reinterpret_cast<const char*>(localName));
}

void onCharacters(void* context, const xmlChar* characters, int length) {
  delegateOf(context).characters(view(characters, length));
}

void ignoreError(void*, xmlErrorPtr) {}

}  // namespace

bool PathDeclarations::parse(std::string_view xml) {
  xml::lockDownExternalResources();
  if (xml.size() > static_cast<size_t>(INT_MAX)) return false;
  std::unique_ptr<xmlParserCtxt, ParserDeleter> context(
      xmlCreateMemoryParserCtxt(xml.data(), static_cast<int>(xml.size())));
  if (!context) return false;

  // Only the element and character events reach this object. The internal
  // subset is kept in a scratch document so that entities declared there
  // expand like text; external entities and the external subset have no
  // handler and the process-wide loader refuses them, so they stay empty.
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startDocument = xmlSAX2StartDocument;
  handler.internalSubset = xmlSAX2InternalSubset;
  handler.entityDecl = xmlSAX2EntityDecl;
  handler.getEntity = xmlSAX2GetEntity;
  handler.getParameterEntity = xmlSAX2GetParameterEntity;
  handler.startElementNs = onStartElement;
  handler.endElementNs = onEndElement;
  handler.characters = onCharacters;
  handler.cdataBlock = onCharacters;
  handler.serror = ignoreError;
  *context->sax = handler;
  context->_private = this;
  xmlCtxtUseOptions(context.get(), xml::kSafeParseOptions);

  return xmlParseDocument(context.get()) == 0 && context->wellFormed != 0;
}

void PathDeclarations::startElement(std::string_view name, std::optional<std::string_view> maskAttribute) {
  if (name != "Path") return;
  text = std::string();
  mask = std::string(maskAttribute.value_or(""));
}

void PathDeclarations::characters(std::string_view characters) {
  if (text) text->append(characters);
}

void PathDeclarations::endElement(std::string_view name) {
  if (name != "Path" || !text) return;
  std::string key = text::trim(*text);
  std::replace(key.begin(), key.end(), '\\', '/');
  if (key.starts_with("./")) key.erase(0, 2);
  paths[key] = mask;
  text.reset();
}

}  // namespace basalt
