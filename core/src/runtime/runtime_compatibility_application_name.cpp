// The identity of a named Wine loader copy: its embedded Info.plist,
// rewritten in place inside the "__info_plist" section.
#include <plist/plist.h>

#include <cstring>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "basalt/support/plist.h"
#include "basalt/support/plist_error.h"
#include "macho_reader.h"

namespace basalt {

namespace {

constexpr std::string_view infoPlistSectionName = "__info_plist";
constexpr std::string_view plistSource = "встроенный Info.plist загрузчика Wine";

// Every structural problem in the loader image ends in this one error, from a bad load command to
// a rewritten plist that no longer fits. Being noreturn lets findInfoPlistSection end after its
// loop without a return.
[[noreturn]] void failMissingInfoPlist() {
  throw RuntimePatchError("В загрузчике Wine отсутствует ожидаемый Info.plist.");
}

// A section's name field: 16 bytes, cut at the first NUL.
std::string_view sectionName(std::string_view image, size_t section) {
  // substr clamps the length at the image's end. A name that fills all 16 bytes has no NUL, so
  // find returns npos and the whole field is kept.
  std::string_view field = image.substr(section, 16);
  return field.substr(0, field.find('\0'));
}

// Walks the load commands but looks only at 64-bit segment commands, whose section headers follow
// the segment header. Returns the file-offset range of the first section with the wanted name.
ImageRange findInfoPlistSection(std::string_view image) {
  auto reader = macho::LoadCommandReader::open(image);
  if (!reader) failMissingInfoPlist();
  macho::LoadCommand command;
  for (;;) {
    auto step = reader->next(command);
    if (step == macho::LoadCommandReader::Step::end) break;
    if (step == macho::LoadCommandReader::Step::malformed) failMissingInfoPlist();
    if (command.cmd != macho::segment64Command) continue;
    if (command.size < macho::segment64Size) failMissingInfoPlist();
    // In a 64-bit segment command the section count is the 4-byte field at offset 64.
    uint32_t sectionCount = macho::uint32At(image, command.offset + 64);
    // Dividing, rather than multiplying the count, cannot overflow. For example, if the header
    // took 72 bytes and each section 80, a command of 232 bytes has room for 2 sections, so a
    // count of 3 fails.
    if ((command.size - macho::segment64Size) / macho::section64Size < sectionCount) failMissingInfoPlist();
    for (uint32_t index = 0; index < sectionCount; ++index) {
      size_t section = command.offset + macho::segment64Size + index * macho::section64Size;
      if (sectionName(image, section) != infoPlistSectionName) continue;
      // In a 64-bit section header the size is the 8-byte field at 40 and the file offset the
      // 4-byte field at 48.
      uint64_t size = macho::uint64At(image, section + 40);
      uint64_t offset = macho::uint32At(image, section + 48);
      // The section must start after the load commands and end inside the image. Comparing size
      // with image.size() - offset avoids overflowing offset + size.
      if (offset < reader->commandEnd() || offset > image.size() || size > image.size() - offset) {
        failMissingInfoPlist();
      }
      // Both values are at most image.size() here, so they fit size_t.
      return ImageRange{static_cast<size_t>(offset), static_cast<size_t>(offset + size)};
    }
  }
  failMissingInfoPlist();
}

// Two exact names get their own identifiers; every other name, an empty one included, gets the
// third.
std::string bundleIdentifier(std::string_view name) {
  if (name == "Mir Tankov") return "com.local.treadbox.game";
  if (name == "most") return "com.local.treadbox.most";
  return "com.local.treadbox.lesta";
}

// plist_dict_set_item replaces the value of a key that is already present, and the dictionary
// takes the new string node.
void setString(plist_t dictionary, const char* key, const std::string& value) {
  plist_dict_set_item(dictionary, key, plist_new_string(value.c_str()));
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Trims spaces and tabs at both ends of each line and drops the line feeds. For example,
// "<dict>\n\t<key>A</key>\n" becomes "<dict><key>A</key>". Carriage returns are kept.
std::string RuntimeCompatibility::compactPropertyListXml(std::string_view xml) {
  std::string compact;
  compact.reserve(xml.size());
  while (!xml.empty()) {
    size_t lineFeed = xml.find('\n');
    std::string_view piece = xml.substr(0, lineFeed);
    // A last piece with no line feed consumes the rest, which ends the loop.
    xml.remove_prefix(lineFeed == std::string_view::npos ? xml.size() : lineFeed + 1);
    while (!piece.empty() && isSpaceOrTab(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isSpaceOrTab(piece.back())) piece.remove_suffix(1);
    compact += piece;
  }
  return compact;
}

// Rewrites the image in place without changing its size, and returns the section range so callers
// can compare just those bytes.
ImageRange RuntimeCompatibility::setWineApplicationName(std::string_view name, std::string& image) {
  const ImageRange range = findInfoPlistSection(image);
  std::string_view section = std::string_view(image).substr(range.start, range.end - range.start);
  // The plist text ends at the first NUL, so padding after it is not parsed.
  std::string_view text = section.substr(0, section.find('\0'));

  plist::Node root = plist::parse(text);
  if (!root) throw PropertyListError::unreadable(plistSource);
  // A readable plist whose root is not a dictionary is treated as a missing one.
  if (plist_get_node_type(root.get()) != PLIST_DICT) failMissingInfoPlist();

  const std::string nameText(name);
  setString(root.get(), "CFBundleName", nameText);
  setString(root.get(), "CFBundleDisplayName", nameText);
  setString(root.get(), "CFBundleExecutable", nameText);
  setString(root.get(), "CFBundleIdentifier", bundleIdentifier(name));

  std::string xml = plist::toXml(root.get());
  if (xml.empty()) throw PropertyListError::unwritable(plistSource);
  std::string compact = compactPropertyListXml(xml);
  // The section cannot grow, because everything after it keeps its file offset; compacting is what
  // lets the larger XML fit.
  if (compact.size() > section.size()) failMissingInfoPlist();

  std::memcpy(image.data() + range.start, compact.data(), compact.size());
  // The rest of the section, old NULs included, becomes spaces, so no byte of the previous text
  // remains.
  std::memset(image.data() + range.start + compact.size(), ' ', section.size() - compact.size());
  return range;
}

}  // namespace basalt
