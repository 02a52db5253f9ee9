// The command line of treadbox-cli: its commands, options and help.

#include "cli_app.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "install_command.h"
#include "mods_command.h"
#include "play_command.h"
#include "rebuild_command.h"
#include "state_command.h"
#include "status_command.h"
#include "stop_signals.h"

namespace treadbox::cli {
namespace {

// A command on the wrapper: its name, its help line and what runs it.
struct WrapperCommand {
  // The subcommand's name as typed on the command line, and its line in the help.
  const char* name;
  const char* description;
  // Called only after parsing, with the shared support root, the stop token and the environment;
  // its int is returned as the process's exit status.
  std::function<int(const CommandOptions&)> run;
};

// Every subcommand binds the same string, so the value reaches whichever subcommand was parsed.
void addSupportRootOption(CLI::App* command, std::string& supportRoot) {
  command->add_option("--support-root", supportRoot, "Папка данных лаунчера (абсолютный путь)")
      ->check([](const std::string& value) {
        // By CLI11's rule an empty string means valid: "/Users/me/data" passes, while "data" or an
        // empty value is rejected with the message.
        return !value.empty() && value.front() == '/' ? std::string() : std::string("нужен абсолютный путь");
      });
}

// An option that was never given stays empty and becomes nullopt, so a command can tell "not
// given" from a path.
std::optional<std::filesystem::path> supportRootOf(const std::string& option) {
  if (option.empty()) return std::nullopt;
  return std::filesystem::path(option);
}

}  // namespace

int runCli(int argc, char** argv, const EnvironmentFactory& environment) {
  CLI::App app{"Treadbox: командная строка лаунчера", "treadbox-cli"};
  // Exactly one subcommand is required; a bare `treadbox-cli` fails in parse and ends with
  // exitBadArguments.
  app.require_subcommand(1);
  app.footer(exitStatusHelp);

  std::string supportRoot;
  auto* status = app.add_subcommand("status", "Показать состояние Mac, папки и компоненты");
  status->footer(exitStatusHelp);
  addSupportRootOption(status, supportRoot);

  // The order matters: parsers[i] below is made from wrapperCommands[i], and the dispatch loop
  // pairs them by index.
  const std::vector<WrapperCommand> wrapperCommands{
      {"state", "Показать, что установлено: обёртку, игру и её версию, моды и МОСТ", runState},
      {"install", "Установить Lesta Game Center в обёртку и открыть его установщик", runInstall},
      {"play", "Открыть Lesta Game Center и дождаться его окна", runPlay},
      {"mods", "Открыть каталог модов МОСТ, при необходимости установив его и компоненты Microsoft", runMods},
      {"rebuild", "Пересобрать обёртку, сохранив префикс Wine с игрой", runRebuild},
  };
  std::vector<CLI::App*> parsers;
  for (const WrapperCommand& command : wrapperCommands) {
    auto* parser = app.add_subcommand(command.name, command.description);
    parser->footer(exitStatusHelp);
    addSupportRootOption(parser, supportRoot);
    parsers.push_back(parser);
  }

  try {
    // CLI11 reports --help, as well as real errors, by throwing a ParseError.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help or the error and returns 0 only for help-like requests, so `--help`
    // exits with 0 and any other parse error exits with 2.
    return app.exit(error) == 0 ? exitSuccess : exitBadArguments;
  }

  // `status` is checked before the wrapper commands, and any exception it throws becomes
  // exitFailure with its message on standard error.
  if (status->parsed()) {
    try {
      return runStatus(std::cout, supportRootOf(supportRoot), environment);
    } catch (const std::exception& error) {
      // The launcher cannot start without its folders or its own location.
      std::cerr << "treadbox-cli: " << error.what() << "\n";
      return exitFailure;
    }
  }
  // Runs the first parsed wrapper command and returns its status.
  for (size_t i = 0; i < wrapperCommands.size(); ++i) {
    if (!parsers[i]->parsed()) continue;
    // Before the launcher exists, and with it any thread of the process.
    const StopSignals signals;
    return wrapperCommands[i].run(CommandOptions{supportRootOf(supportRoot), signals.token(), environment});
  }
  // Fallback for when no subcommand reports itself as parsed.
  return exitBadArguments;
}

}  // namespace treadbox::cli
