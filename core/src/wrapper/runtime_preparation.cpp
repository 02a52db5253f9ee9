// The DXMT layer and the NGX bridge in the wrapper, and the one entry point
// that applies every runtime patch before Windows programs run.
#include "basalt/wrapper/runtime_preparation.h"

#include "basalt/runtime/dxmt_compatibility.h"
#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/file_tree.h"
#include "basalt/support/scoped_directory.h"
#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {
namespace fs = std::filesystem;

void RuntimePreparation::installDXMT(const fs::path& archive, const AppPaths& paths) const {
  const fs::path unpackingDir = paths.runtimeDir() / "dxmt-tmp";
  std::error_code ignored;  // a left-over of an interrupted run goes first
  fs::remove_all(unpackingDir, ignored);
  fs::create_directories(unpackingDir);
  ScopedDirectory unpacked(unpackingDir);
  context_.runTool(
      {.executable = context_.tools().tar, .arguments = {"-xf", archive.string(), "-C", unpacked.path().string()}},
      "распаковка DXMT", context_.timing().unpackTimeLimit);

  const auto unixModules = findSubdirectory("x86_64-unix", unpacked.path());
  const auto windowsModules = findSubdirectory("x86_64-windows", unpacked.path());
  if (!unixModules || !windowsModules) {
    throw WrapperManagerError::invalidArchiveLayout("В архиве DXMT отсутствуют каталоги x86_64-unix / x86_64-windows");
  }
  // Each directory found goes to the one of the same name in `dxmtDir`.
  auto install = [&](const fs::path& found) {
    const fs::path installed = paths.dxmtDir() / found.filename();
    fs::create_directories(installed);
    copyDirectoryContents(found, installed);
  };
  install(*unixModules);
  install(*windowsModules);
  if (const auto windows32Modules = findSubdirectory("i386-windows", unpacked.path())) install(*windows32Modules);

  const fs::path metalBridge = paths.dxmtDir() / "x86_64-unix/winemetal.so";
  if (fs::exists(metalBridge)) {
    try {
      context_.runTool(
          {.executable = context_.tools().codesign, .arguments = {"-s", "-", "--force", metalBridge.string()}},
          "подпись winemetal.so", context_.timing().quickToolTimeLimit);
    } catch (const std::exception&) {
      // Best effort: an unsigned bridge does not stop the install.
    }
  }
}

void RuntimePreparation::installBridge(const AppPaths& paths, const WrapperLogHandler& onLog) const {
  std::error_code unknown;
  if (!bridgeURL_ || !fs::is_regular_file(*bridgeURL_, unknown)) {
    if (onLog) onLog("NGX-мост (lumenbridge.dll) не входит в эту сборку лаунчера: обёртка собрана без него.");
    return;
  }
  const fs::path installed = context_.wine().builtinModuleDir(paths) / bridgeFileName;
  fs::create_directories(installed.parent_path());
  copyFileAtomically(*bridgeURL_, installed);
}

void RuntimePreparation::prepareCompatibility(const AppPaths& paths, bool patchBuiltinDXMT,
                                              const WrapperLogHandler& onLog) const {
  // The machine's Wine is not the launcher's to patch; the game's window
  // mode and the bridge's entry live in the prefix either way.
  if (context_.wine().isWrapperEngine()) patchWrapperEngine(paths, patchBuiltinDXMT, onLog);
  if (RuntimeCompatibility::setBorderlessIfNeeded(paths) && onLog) onLog("Для «Мира танков» задан режим без рамки.");
  if (enterBridgeInPrefix(paths) && onLog) onLog("NGX-мост (lumenbridge.dll) добавлен в Wine-префикс.");
}

bool RuntimePreparation::enterBridgeInPrefix(const AppPaths& paths) const {
  const fs::path installed = context_.wine().builtinModuleDir(paths) / bridgeFileName;
  const fs::path systemFolder = paths.driveCDir() / "windows/system32";
  std::error_code unknown;
  // Nothing to enter while the wrapper has no bridge or no prefix yet (a
  // build's staging root; Wine enters it itself as it makes the prefix).
  if (!fs::is_regular_file(installed, unknown) || !fs::is_directory(systemFolder, unknown)) return false;
  const fs::path entry = systemFolder / bridgeFileName;
  if (fs::is_regular_file(entry, unknown) && readFile(entry) == readFile(installed)) return false;
  copyFileAtomically(installed, entry);
  return true;
}

void RuntimePreparation::patchWrapperEngine(const AppPaths& paths, bool patchBuiltinDXMT,
                                            const WrapperLogHandler& onLog) const {
  std::error_code unknown;
  if (!hostResolverURL_ || !fs::exists(*hostResolverURL_, unknown)) throw WrapperManagerError::missingHostResolver();

  auto sign = [this](const fs::path& item) { signAdHoc(item); };
  try {
    if (RuntimeCompatibility::installWineCompatibility(paths, *hostResolverURL_, sign) && onLog) {
      onLog("Обновлён Wine: разрешение имени Mac и отдельный процесс игры для правил VPN.");
    }
    if (patchBuiltinDXMT && DXMTCompatibility::install(paths) && onLog) {
      onLog("Встроенный DXMT обновлён: исправлена инициализация Metal и добавлен запрос SO_STATISTICS.");
    }
  } catch (const RuntimePatchError& error) {
    // The wrapper operations report an unusable binary as an unexpected
    // layout of the archive it came from.
    throw WrapperManagerError::invalidArchiveLayout(error.detail());
  }
}

void RuntimePreparation::signAdHoc(const fs::path& item) const {
  const std::string purpose = "подпись " + item.filename().string();
  context_.runTool({.executable = context_.tools().codesign, .arguments = {"--force", "-s", "-", item.string()}},
                   purpose, context_.timing().quickToolTimeLimit);
  context_.runTool({.executable = context_.tools().codesign, .arguments = {"--verify", item.string()}}, purpose,
                   context_.timing().quickToolTimeLimit);
}

}  // namespace basalt
