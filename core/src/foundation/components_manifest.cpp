/*
 * Decodes the JSON components manifest strictly, so every failure is a ManifestDecodingError
 * naming the dotted path of the offending member. ObjectReader wraps one JSON object with its
 * path; each nested object gets a new reader whose path extends its parent's, and the decode
 * functions for descriptors and the game profile read all their members through it.
 * loadApplicationManifest tries two candidate files in turn and collects the reason each one
 * failed.
 */
#include "basalt/foundation/components_manifest.h"

#include <nlohmann/json.hpp>

#include "basalt/support/atomic_file.h"
#include "basalt/support/url.h"

namespace basalt {
namespace {

using nlohmann::json;

// Strict member access: the JSON type must match exactly, a required member
// must be present and not null, and an absent or null optional member is
// simply absent.
class ObjectReader {
 public:
  // The reader holds a reference, so the JSON must outlive it; an empty path marks the top level,
  // which errors call "the manifest".
  ObjectReader(const json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) fail(path_.empty() ? "the manifest" : path_, "expected an object");
  }

  std::string string(const char* name) const { return stringValue(name, required(name)); }
  std::optional<std::string> optionalString(const char* name) const {
    const json* value = optional(name);
    return value ? std::optional(stringValue(name, *value)) : std::nullopt;
  }
  // A URL member must be a string first, so a number fails as "expected a string" before any URL
  // check.
  std::string url(const char* name) const { return checkedUrl(name, string(name)); }
  std::optional<std::string> optionalUrl(const char* name) const {
    auto value = optionalString(name);
    return value ? std::optional(checkedUrl(name, *value)) : std::nullopt;
  }
  int64_t integer(const char* name) const { return integerValue(name, required(name)); }
  std::optional<int64_t> optionalInteger(const char* name) const {
    const json* value = optional(name);
    return value ? std::optional(integerValue(name, *value)) : std::nullopt;
  }
  // An absent or null list is empty; each element is checked under its own indexed path, e.g.
  // "engine.mirrors[2]: expected a string".
  std::vector<std::string> optionalUrlList(const char* name) const {
    std::vector<std::string> result;
    const json* value = optional(name);
    if (!value) return result;
    if (!value->is_array()) fail(member(name), "expected an array of URLs");
    for (size_t i = 0; i < value->size(); ++i) {
      std::string item = member(name) + "[" + std::to_string(i) + "]";
      if (!(*value)[i].is_string()) fail(item, "expected a string");
      result.push_back(checkedUrlAt(item, (*value)[i].get<std::string>()));
    }
    return result;
  }
  template <typename Decode>
  auto child(const char* name, Decode decode) const {
    // The nested reader's path is this member's, so errors inside read like "game.title: required
    // member is missing".
    return decode(ObjectReader(required(name), member(name)));
  }
  template <typename Decode>
  auto optionalChild(const char* name, Decode decode) const {
    const json* value = optional(name);
    using Result = decltype(decode(std::declval<ObjectReader>()));
    // An absent or null member yields nullopt without calling decode; otherwise decode's result is
    // wrapped in optional.
    return value ? std::optional<Result>(decode(ObjectReader(*value, member(name)))) : std::nullopt;
  }

 private:
  // Never returns, which lets value-returning helpers end with a call to it.
  [[noreturn]] static void fail(const std::string& where, const std::string& why) {
    throw ManifestDecodingError(where + ": " + why);
  }
  // E.g. member "url" under path "engine" is "engine.url".
  std::string member(const char* name) const { return path_.empty() ? name : path_ + "." + name; }
  const json& required(const char* name) const {
    auto it = object_.find(name);
    // A null member counts as missing, the same as an absent one.
    if (it == object_.end() || it->is_null()) fail(member(name), "required member is missing");
    return *it;
  }
  const json* optional(const char* name) const {
    auto it = object_.find(name);
    return (it == object_.end() || it->is_null()) ? nullptr : &*it;
  }
  std::string stringValue(const char* name, const json& value) const {
    if (!value.is_string()) fail(member(name), "expected a string");
    return value.get<std::string>();
  }
  int64_t integerValue(const char* name, const json& value) const {
    // Only integral JSON numbers pass, so 3.0 fails; an unsigned value above INT64_MAX, e.g.
    // 9223372036854775808, fails instead of wrapping negative.
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
      return value.get<int64_t>();
    }
    fail(member(name), "expected an integer");
  }
  std::string checkedUrl(const char* name, std::string value) const {
    return checkedUrlAt(member(name), std::move(value));
  }
  static std::string checkedUrlAt(const std::string& where, std::string value) {
    // Validity is whatever Url::parse accepts; the rejected value is quoted in the message.
    if (!Url::parse(value)) fail(where, "not a valid URL: \"" + value + "\"");
    return value;
  }

  const json& object_;
  std::string path_;
};

// mirrors and sizeBytes may be absent; every other member is required, and url must parse as a
// URL.
ComponentDescriptor decodeDescriptor(const ObjectReader& r) {
  return ComponentDescriptor{
      .name = r.string("name"),
      .file = r.string("file"),
      .url = r.url("url"),
      .sha256 = r.string("sha256"),
      .mirrors = r.optionalUrlList("mirrors"),
      .sizeBytes = r.optionalInteger("sizeBytes"),
  };
}

// Every game member is required; requiredDiskSpaceGB must be an integer.
GameProfile decodeGame(const ObjectReader& r) {
  return GameProfile{
      .title = r.string("title"),
      .installerURL = r.url("installerURL"),
      .installerFileName = r.string("installerFileName"),
      .executableSearchName = r.string("executableSearchName"),
      .gameProcessPattern = r.string("gameProcessPattern"),
      .gameLogRelativePath = r.string("gameLogRelativePath"),
      .requiredDiskSpaceGB = r.integer("requiredDiskSpaceGB"),
  };
}

}  // namespace

ComponentsManifest ComponentsManifest::decode(std::string_view text) {
  // With exceptions off, malformed text becomes a discarded value and is reported as one
  // ManifestDecodingError instead of the parser's own exception.
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw ManifestDecodingError("the manifest is not well-formed JSON");
  ObjectReader r(document, "");
  // Designated initializers are evaluated in order, so the first failing member in this order is
  // the one reported.
  return ComponentsManifest{
      .schemaVersion = r.integer("schemaVersion"),
      .templateArchive = r.child("template", decodeDescriptor),
      .engine = r.child("engine", decodeDescriptor),
      .dxmt = r.optionalChild("dxmt", decodeDescriptor),
      .mostConfigURL = r.optionalUrl("mostConfigURL"),
      .most = r.optionalChild("most", decodeDescriptor),
      .dotnet40 = r.optionalChild("dotnet40", decodeDescriptor),
      .dotnet48 = r.optionalChild("dotnet48", decodeDescriptor),
      .game = r.child("game", decodeGame),
  };
}

// Errors from reading the file propagate as they are, as do decoding errors.
ComponentsManifest ComponentsManifest::load(const std::filesystem::path& file) { return decode(readFile(file)); }

}  // namespace basalt

namespace basalt {

std::optional<ComponentsManifest> loadApplicationManifest(const std::filesystem::path& resourcesDir,
                                                          std::string* failure) {
  // The second candidate is relative, so it resolves against the process's working directory.
  const std::filesystem::path candidates[] = {resourcesDir / "components.json",
                                              std::filesystem::path("Resources") / "components.json"};
  std::string reasons;
  // The first candidate that loads wins; e.g. if resourcesDir/components.json is missing but
  // Resources/components.json decodes, that one is returned and failure is left untouched.
  for (const auto& candidate : candidates) {
    try {
      return ComponentsManifest::load(candidate);
    } catch (const std::exception& error) {
      // A candidate that does not load is skipped; the next one is tried.
      reasons += candidate.string() + ": " + error.what() + "\n";
    }
  }
  // Reasons hold one line per candidate in the order tried; failure is written only when every
  // candidate failed.
  if (failure) *failure = std::move(reasons);
  return std::nullopt;
}

}  // namespace basalt
