#pragma once

#include <filesystem>

#include "basalt/wrapper/wrapper_manager.h"

namespace testkit {

// The wrapper manager of a launcher process that a test starts in order to
// kill it half-way: the given support root, the recording tools kept in
// `toolsFolder`, a fake Apple Silicon Mac and the host-fix library at
// `hostResolver`.
basalt::WrapperManager childWrapperManager(const std::filesystem::path& supportRoot,
                                           const std::filesystem::path& toolsFolder,
                                           const std::filesystem::path& hostResolver);

}  // namespace testkit
