#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace basalt::xml {

struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Parser options used for every document: no network, no external DTD, no
// entity substitution, no diagnostics printed to stderr.
inline constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Installs, once per process, an external-entity loader that refuses every
// resource, so that no parse anywhere in the process can reach a file or the
// network through a DTD or entity. Every function here calls it; code that
// drives libxml2 directly (event parsers) calls it first as well.
void lockDownExternalResources();

// Parses a document with the safe options; null on malformed input.
Document parse(std::string_view bytes);

// Evaluates an XPath 1.0 expression against a document (or relative to a
// node) and returns the element and attribute nodes it selects.
std::vector<xmlNode*> select(xmlDoc* doc, std::string_view expression, xmlNode* context = nullptr);

// The node's text content (for attributes: the value); empty when none.
std::string content(const xmlNode* node);

// Value of an attribute on an element, if present.
std::optional<std::string> attribute(const xmlNode* element, const char* name);

// The document serialised with its original formatting kept.
std::string serialize(xmlDoc* doc);

}  // namespace basalt::xml
