#pragma once

// A fingerprint of a whole directory tree, for tests that must show a tree
// came through an operation unchanged: every entry's relative name, its own
// kind (a link is a link, never followed), a file's bytes and a link's
// target. Two trees have the same digest exactly when they agree in all of
// these.

#include <filesystem>
#include <string>

namespace testkit {

std::string treeDigest(const std::filesystem::path& root);

}  // namespace testkit
