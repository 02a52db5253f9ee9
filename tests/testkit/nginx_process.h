#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/host/process.h"

namespace testkit {

// A test nginx started in the foreground on free ports of 127.0.0.1, with
// its configuration, pid, logs and temporary folders in one directory.
struct NginxProcess {
  basalt::ChildProcess process;
  std::vector<int> ports;
};

// The whole configuration of a test nginx: no daemon, one worker, its files
// in `dir`, and `httpBlock` as the body of its http block.
std::string nginxConfiguration(const std::filesystem::path& dir, std::string_view httpBlock);

// Starts nginx with the configuration that `configure` writes for
// `portCount` ports that were free a moment ago, and waits until every port
// accepts connections. A port may be lost to another program in between, so
// a failed start is tried again with fresh ports. Throws std::runtime_error
// with nginx's error log when it does not start.
NginxProcess startNginx(const std::filesystem::path& dir, int portCount,
                        const std::function<std::string(const std::vector<int>& ports)>& configure);

}  // namespace testkit
