// The keys of the wrapper's Info.plist that tell its launcher which Windows
// program to run and how; rewritten only when a value changes.
#include "basalt/wrapper/wrapper_plist.h"

#include <plist/plist.h>

#include <string>
#include <utility>
#include <vector>

#include "basalt/support/atomic_file.h"
#include "basalt/support/plist.h"
#include "basalt/support/plist_error.h"
#include "basalt/support/text.h"
#include "basalt/wrapper/publisher_programs.h"
#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

namespace {

// The name of the file that every PropertyListError thrown here carries.
constexpr std::string_view plistSource = "Info.plist обёртки";

// The name the wrapper shows, which is also the named Wine loader that the
// program runs under.
std::string displayName(const std::optional<std::string>& programRelativePath) {
  if (!programRelativePath) return "Lesta Game Center";
  std::string_view path = *programRelativePath;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are stripped first; with no slash left, npos + 1 wraps to 0, so "a/b/" gives
  // "b" and "b" gives itself, and the match ignores ASCII case.
  std::string_view lastComponent = path.substr(path.find_last_of('/') + 1);
  return text::equalsIgnoringAsciiCase(lastComponent, kMostExecutableName) ? "most" : "Lesta Game Center";
}

using DesiredValues = std::vector<std::pair<const char*, plist::Node>>;

// Each entry pairs a key with a freshly made node that owns its value; "Program Name and Path"
// joins only when a program is given, so a call without one leaves that key's existing value in
// place.
DesiredValues desiredValues(const std::optional<std::string>& programRelativePath, const std::string& programFlags) {
  const std::string name = displayName(programRelativePath);
  DesiredValues values;
  values.emplace_back("CFBundleName", plist::Node(plist_new_string(name.c_str())));
  values.emplace_back("CFBundleDisplayName", plist::Node(plist_new_string(name.c_str())));
  values.emplace_back("Program Flags", plist::Node(plist_new_string(programFlags.c_str())));
  values.emplace_back("Debug Mode", plist::Node(plist_new_uint(1)));
  values.emplace_back("WINEDEBUG", plist::Node(plist_new_string("err+all,fixme-d3dkmt")));
  values.emplace_back("D3DMETAL", plist::Node(plist_new_uint(0)));
  values.emplace_back("D9VK", plist::Node(plist_new_uint(1)));
  values.emplace_back("DXVK", plist::Node(plist_new_uint(0)));
  values.emplace_back("WINEESYNC", plist::Node(plist_new_uint(1)));
  values.emplace_back("WINEMSYNC", plist::Node(plist_new_uint(1)));
  if (programRelativePath) {
    values.emplace_back("Program Name and Path", plist::Node(plist_new_string(programRelativePath->c_str())));
  }
  return values;
}

// A missing key counts as a difference, so the file gets rewritten to add it; present values are
// compared by value.
bool holds(plist_t dictionary, const char* key, plist_t value) {
  plist_t current = plist_dict_get_item(dictionary, key);
  return current != nullptr && plist_compare_node_value(current, value);
}

}  // namespace

void configureWrapperPlist(const AppPaths& paths, const std::optional<std::string>& programRelativePath,
                           const std::string& programFlags) {
  const std::filesystem::path file = paths.wrapperInfoPlist();
  plist::Node root = plist::parse(readFile(file));
  if (!root) throw PropertyListError::unreadable(plistSource);
  // Only a dictionary root can take the keys; anything else is reported as a broken wrapper
  // layout.
  if (plist_get_node_type(root.get()) != PLIST_DICT) {
    throw WrapperManagerError::invalidArchiveLayout("Info.plist обёртки не является словарём.");
  }

  DesiredValues values = desiredValues(programRelativePath, programFlags);
  // The && stops lookups at the first difference; when every desired key already holds its value
  // the file is not touched at all.
  bool unchanged = true;
  for (const auto& [key, value] : values) unchanged = unchanged && holds(root.get(), key, value.get());
  if (unchanged) return;

  // The dictionary takes ownership of each value.
  for (auto& [key, value] : values) plist_dict_set_item(root.get(), key, value.release());
  std::string xml = plist::toXml(root.get());
  // An empty serialization counts as failure, and the file is then left as it was.
  if (xml.empty()) throw PropertyListError::unwritable(plistSource);
  writeFileAtomically(file, xml);
}

WindowsProgram configuredWrapperProgram(const AppPaths& paths) {
  plist::Node root = plist::parse(readFile(paths.wrapperInfoPlist()));
  if (!root) throw PropertyListError::unreadable(plistSource);
  auto program = plist::stringForKey(root.get(), "Program Name and Path");
  // An absent or empty program leaves nothing to start, so it is an error here.
  if (!program || program->empty()) {
    throw WrapperManagerError::invalidArchiveLayout("В Info.plist обёртки не указана программа.");
  }
  WindowsProgram configured{.pathBelowDriveC = std::move(*program), .arguments = {}};
  const std::string flags = plist::stringForKey(root.get(), "Program Flags").value_or("");
  std::string_view rest = flags;
  // Flags split on single spaces with no quoting; space == 0 marks an empty piece, which is
  // dropped: "-a  -b" takes "-a", then rest " -b" yields an empty piece, then "-b" with npos ends
  // the loop, giving two arguments.
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    if (space != 0) configured.arguments.emplace_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return configured;
}

void writeBareWrapperPlist(const AppPaths& paths) {
  // A dictionary with only the bundle identity keys, which configureWrapperPlist can later extend
  // since it requires a dictionary root.
  plist::Node root(plist_new_dict());
  plist_dict_set_item(root.get(), "CFBundleIdentifier", plist_new_string("ru.treadbox.wrapper"));
  plist_dict_set_item(root.get(), "CFBundlePackageType", plist_new_string("APPL"));
  const std::string xml = plist::toXml(root.get());
  if (xml.empty()) throw PropertyListError::unwritable(plistSource);
  // The parent folder is created first, as it may not exist yet.
  std::filesystem::create_directories(paths.wrapperInfoPlist().parent_path());
  writeFileAtomically(paths.wrapperInfoPlist(), xml);
}

}  // namespace basalt
