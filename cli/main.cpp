// treadbox-cli: a headless front end over the launcher's core for support
// staff and scripts.

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "status_command.h"

int main(int argc, char** argv) {
  CLI::App app{"Treadbox: командная строка лаунчера", "treadbox-cli"};
  app.require_subcommand(1);

  std::string supportRoot;
  auto* status = app.add_subcommand("status", "Показать состояние Mac, папки и компоненты");
  status->add_option("--support-root", supportRoot, "Папка данных лаунчера (абсолютный путь)")
      ->check([](const std::string& value) {
        return !value.empty() && value.front() == '/' ? std::string() : std::string("нужен абсолютный путь");
      });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int code = app.exit(error);
    return code == 0 ? 0 : 2;
  }

  if (status->parsed()) {
    std::optional<std::filesystem::path> root;
    if (!supportRoot.empty()) root = supportRoot;
    try {
      return treadbox::cli::runStatus(std::cout, root);
    } catch (const std::exception& error) {
      // The launcher cannot start without its folders or its own location.
      std::cerr << "treadbox-cli: " << error.what() << "\n";
      return 1;
    }
  }
  return 2;
}
