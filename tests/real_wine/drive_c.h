#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "basalt/foundation/app_paths.h"

namespace real_wine {

// The file that a Windows path on drive C ("C:\Games\Tanki") names in the
// prefix of `paths`.
inline std::filesystem::path onDriveC(const basalt::AppPaths& paths, std::string_view windowsPath) {
  EXPECT_TRUE(windowsPath.starts_with("C:\\")) << windowsPath;
  std::string relative(windowsPath.substr(3));
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return paths.driveCDir() / relative;
}

}  // namespace real_wine
