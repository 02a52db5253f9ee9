/*
 * Wraps libxml2 for parsing, XPath selection and serialization; parse first makes sure, once per
 * process, that the parser is initialized and external entities are refused, and the helpers copy
 * libxml2 strings into std::string and free them.
 */
#include "basalt/support/xml.h"

#include <libxml/xpathInternals.h>

#include <mutex>

namespace basalt::xml {
namespace {

// Returning null makes every external entity load fail.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Malformed input is an expected outcome, reported by the return values.
void ignoreError(void*, xmlErrorPtr) {}

struct XPathContextDeleter {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

}  // namespace

void lockDownExternalResources() {
  static std::once_flag once;
  // call_once runs the setup once even when several threads parse at the same time; the entity
  // loader is a process-wide setting.
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternalEntity);
  });
}

Document parse(std::string_view bytes) {
  lockDownExternalResources();
  // xmlReadMemory takes an int length, so larger input yields a null Document.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  return Document(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kSafeParseOptions));
}

std::vector<xmlNode*> select(xmlDoc* doc, std::string_view expression, xmlNode* context) {
  std::vector<xmlNode*> nodes;
  // Every failure, from a null document to an expression that errs or yields a number or string
  // instead of nodes, gives an empty vector.
  if (doc == nullptr) return nodes;
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> xpath(xmlXPathNewContext(doc));
  if (!xpath) return nodes;
  if (context != nullptr) xpath->node = context;
  xpath->error = ignoreError;
  std::string owned(expression);
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(owned.c_str()), xpath.get()));
  if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr) return nodes;
  // The returned pointers point into doc and are not owned; freeing the result object leaves the
  // nodes in place.
  for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
  return nodes;
}

std::string content(const xmlNode* node) {
  if (node == nullptr) return {};
  // xmlNodeGetContent gathers the text of the node and all its descendants.
  xmlChar* text = xmlNodeGetContent(node);
  if (text == nullptr) return {};
  std::string result(reinterpret_cast<const char*>(text));
  xmlFree(text);
  return result;
}

std::optional<std::string> attribute(const xmlNode* element, const char* name) {
  if (element == nullptr) return std::nullopt;
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string result(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return result;
}

std::string serialize(xmlDoc* doc) {
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &buffer, &size);
  if (buffer == nullptr) return {};
  std::string result(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
  xmlFree(buffer);
  return result;
}

}  // namespace basalt::xml
