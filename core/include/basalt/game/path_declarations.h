#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace basalt {

// Reads the `Path` declarations of the game's paths.xml (the folders the
// client loads files from, each with an optional file mask) through
// libxml2's event parser. One object per parse. External entities and DTDs
// are never loaded; references to them contribute nothing.
struct PathDeclarations {
  // Declared path, normalised ("./mods/1.0" and ".\mods\1.0" both give
  // "mods/1.0"), to its mask ("" when the element has none). A later
  // declaration of the same path replaces an earlier one.
  std::map<std::string, std::string> paths;
  // Characters of the `Path` element being read; absent outside one.
  std::optional<std::string> text;
  // The `mask` attribute of the current `Path` element.
  std::string mask;

  // Feeds the events of `xml` to this object. False when the parser reports
  // the document malformed; `paths` then holds what was read before.
  bool parse(std::string_view xml);

  // The events, as the parser delivers them. `name` is the qualified name.
  void startElement(std::string_view name, std::optional<std::string_view> maskAttribute);
  void characters(std::string_view characters);
  void endElement(std::string_view name);
};

}  // namespace basalt
