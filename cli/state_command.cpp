/*
 * The `state` command takes one installation snapshot and the system report, decides the main
 * action the way the window would, and prints labelled lines. It changes nothing itself, and the
 * stop is checked once, after the queries and before any output.
 */
#include "state_command.h"

#include "basalt/frontend/installation_snapshot.h"
#include "basalt/frontend/main_action.h"
#include "basalt/support/cancellation.h"
#include "command_texts.h"
#include "exit_status.h"

namespace treadbox::cli {

int runState(const CommandOptions& options) {
  return runWrapperCommand(options, [](WrapperSession& session) {
    const basalt::SystemReport report = session.launcher.evaluateSystem();
    const basalt::InstallationSnapshot installation =
        basalt::queryInstallation(session.wrapperManager().queries(), session.manifest);
    const basalt::WrapperInstallState& state = installation.installState;
    // The mods part of the snapshot holds the game installation, the catalog availability and the
    // expected folder, which is present only on a client mismatch.
    const auto& [game, most, expectedFolder] = installation.mods;
    const basalt::MainAction action = basalt::decideMainAction(report, state, game);
    // The queries are short; a Ctrl-C during them ends the command unshown.
    basalt::throwIfStopRequested(session.stop);

    std::ostream& out = session.out;
    out << "Установка: " << texts::installState(state) << "\n"
        << "Главная кнопка: «" << launcher_texts::mainActionTitle(action.kind) << "»\n";
    // The issue line appears only when systemIssue returns text for this action and report.
    if (const auto issue = launcher_texts::systemIssue(action, report)) {
      // The label follows the runtime profile: Linux under Wine is called the system, and any
      // other profile is called the Mac.
      out << (report.runtime == basalt::host::RuntimeProfile::linuxWine ? "Система: " : "Mac: ") << *issue << "\n";
    }
    out << "Игра: " << launcher_texts::gameState(state, game) << "\n";
    // The folder line is printed only when a game installation was found.
    if (game) out << "Папка игры: " << game->directory.string() << "\n";
    out << "Моды: " << launcher_texts::onDiskMods(game) << "\n"
        << "МОСТ: " << launcher_texts::mostDescription(most, expectedFolder) << "\n";
    // The folder is printed only when the snapshot carries one.
    if (expectedFolder) out << "Клиент в МОСТ: " << texts::mismatchedClient(*expectedFolder) << "\n";
    return static_cast<int>(exitSuccess);
  });
}

}  // namespace treadbox::cli
