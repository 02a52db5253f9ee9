/*
 * The `status` command prints system facts, the layout's paths and the manifest's components
 * without touching the wrapper. It builds its own launcher directly, so, unlike runWrapperCommand,
 * it runs no interrupted-build recovery and uses no progress console. Sections appear in a fixed
 * order, and the components section needs a loaded manifest.
 */
#include "status_command.h"

#include "basalt/launcher/launcher.h"
#include "command_texts.h"

namespace treadbox::cli {
namespace {

// Russian yes or no for the report's boolean fields.
const char* yesNo(bool value) { return value ? "да" : "нет"; }

// The component's name and file go on the key line, then its primary URL and each mirror in list
// order, each on its own line with deeper indentation.
void printComponent(std::ostream& out, const char* key, const basalt::ComponentDescriptor& component) {
  out << "  " << key << ": " << component.name << " — " << component.file << "\n"
      << "      " << component.url << "\n";
  for (const auto& mirror : component.mirrors) out << "      " << mirror << "\n";
}

// An absent optional component prints nothing, not even its key.
void printOptionalComponent(std::ostream& out, const char* key,
                            const std::optional<basalt::ComponentDescriptor>& component) {
  if (component) printComponent(out, key, *component);
}

}  // namespace

int runStatus(std::ostream& out, const std::optional<std::filesystem::path>& supportRoot,
              const EnvironmentFactory& environment) {
  // The environment factory may throw when the environment cannot be found; nothing here catches
  // that.
  const basalt::Launcher launcher(environment(supportRoot));
  const basalt::AppPaths& paths = launcher.paths();
  const basalt::SystemReport report = launcher.evaluateSystem();

  out << "Система\n"
      << "  Процессор: " << report.architecture << " (Apple Silicon: " << yesNo(report.isAppleSilicon) << ")\n"
      << "  Версия системы: " << report.osVersionString << " (поддерживается: " << yesNo(report.isSupportedOS) << ")\n"
      << "  Свободно на диске: " << report.freeDiskSpaceGB << " ГБ (нужно " << report.requiredDiskSpaceGB << " ГБ)\n"
      << "  Rosetta 2: " << (report.isRosettaInstalled ? "установлена" : "не установлена") << "\n"
      << "  Готов к установке: " << yesNo(report.isReadyForInstall()) << "\n\n";

  out << "Папки\n"
      << "  Данные лаунчера: " << paths.supportRoot().string() << "\n"
      << "  Обёртка: " << paths.wrapperApp().string() << "\n"
      << "  Wine: " << paths.wineDir().string() << "\n"
      << "  Префикс Wine: " << paths.winePrefixDir().string() << "\n"
      << "  Диск C: " << paths.driveCDir().string() << "\n"
      << "  Лог последнего запуска: " << paths.lastRunWineLog().string() << "\n"
      << "  Логи лаунчера: " << paths.appLogsDir().string() << "\n\n";

  const auto& manifest = launcher.manifest();
  // The system and folder sections are already written by this point, so a missing manifest still
  // leaves them in the output. The failure text follows the message with no newline added here,
  // and the exit code is 1.
  if (!manifest) {
    out << launcher_texts::manifestMissing << "\n" << launcher.manifestFailure();
    return 1;
  }
  out << "Компоненты (версия формата " << manifest->schemaVersion << ")\n";
  printComponent(out, "template", manifest->templateArchive);
  printComponent(out, "engine", manifest->engine);
  printOptionalComponent(out, "dxmt", manifest->dxmt);
  printOptionalComponent(out, "most", manifest->most);
  printOptionalComponent(out, "dotnet40", manifest->dotnet40);
  printOptionalComponent(out, "dotnet48", manifest->dotnet48);
  if (manifest->mostConfigURL) out << "  mostConfigURL: " << *manifest->mostConfigURL << "\n";
  // The game line comes last and is printed only with a manifest.
  out << "\nИгра: " << manifest->game.title << " (установщик " << manifest->game.installerFileName << ", нужно "
      << manifest->game.requiredDiskSpaceGB << " ГБ)\n";
  return 0;
}

}  // namespace treadbox::cli
