#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "basalt/download/downloader.h"
#include "basalt/foundation/app_paths.h"
#include "basalt/host/host_tools.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/build_recovery.h"
#include "basalt/wrapper/component_staging.h"
#include "basalt/wrapper/first_installation.h"
#include "basalt/wrapper/mod_catalog.h"
#include "basalt/wrapper/runtime_preparation.h"
#include "basalt/wrapper/wrapper_builder.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_programs.h"
#include "basalt/wrapper/wrapper_queries.h"
#include "basalt/wrapper/wrapper_timing.h"
#include "basalt/wrapper/wrapper_trash.h"

namespace basalt {

// The Wine wrapper below the support root, as the front ends hold it: one
// object that builds the shared context and every group of operations on
// it, wired together, and hands each group out. The operations themselves
// live in their groups:
//   queries()       what is installed and what runs (any thread, any time)
//   installation()  the first installation and the Mac's readiness
//   programs()      starting programs in the wrapper, and Play
//   modCatalog()    the .NET environment and the mod catalog
//   builder()       the build and rebuild, with the swap and its journal
//   recovery()      putting back what interrupted builds left
//   trash()         removing what the builds finished with, in the background
//   staging()       the components, shipped or downloaded
//   runtime()       DXMT and the runtime patches
// Operations are synchronous; the caller picks the thread and runs them one
// at a time. The exclusive ones (install, rebuild, Play, the mod catalog)
// fail at once with `wrapperInUse` while another one runs, here or in
// another launcher process, even while the first waits for a download or a
// process.
class WrapperManager {
 public:
  // `hostResolverURL` is the host-fix library that the runtime patches copy
  // into the engine; `bundledResourcesURL` is where shipped copies of
  // components, and the NGX bridge that builds install, are looked for;
  // `tools` names the command-line tools that
  // the operations run, `lsof` among them for the process monitor; `wine`
  // is the Wine that runs the wrapper's programs.
  WrapperManager(AppPaths paths, std::shared_ptr<const Downloader> downloader, SystemCheck systemCheck,
                 std::optional<std::filesystem::path> hostResolverURL,
                 std::optional<std::filesystem::path> bundledResourcesURL, HostTools tools, WrapperTiming timing = {},
                 WineRuntime wine = WineRuntime::wrapperEngine());
  WrapperManager(const WrapperManager&) = delete;
  WrapperManager& operator=(const WrapperManager&) = delete;

  const AppPaths& paths() const { return context_.paths(); }
  const HostTools& tools() const { return context_.tools(); }
  const SystemCheck& systemCheck() const { return systemCheck_; }
  WrapperContext& context() { return context_; }
  const WrapperContext& context() const { return context_; }

  const WrapperQueries& queries() const { return queries_; }
  FirstInstallation& installation() { return installation_; }
  const FirstInstallation& installation() const { return installation_; }
  WrapperPrograms& programs() { return programs_; }
  ModCatalog& modCatalog() { return modCatalog_; }
  WrapperBuilder& builder() { return builder_; }
  BuildRecovery& recovery() { return recovery_; }
  WrapperTrash& trash() { return trash_; }
  const ComponentStaging& staging() const { return staging_; }
  const RuntimePreparation& runtime() const { return runtime_; }

 private:
  // Declared in the order they are built: each takes the ones before it.
  WrapperContext context_;
  // Its removal thread stops when the manager goes, after every operation.
  WrapperTrash trash_;
  SystemCheck systemCheck_;
  WrapperQueries queries_;
  ComponentStaging staging_;
  RuntimePreparation runtime_;
  BuildRecovery recovery_;
  WrapperPrograms programs_;
  WrapperBuilder builder_;
  FirstInstallation installation_;
  ModCatalog modCatalog_;
};

}  // namespace basalt
