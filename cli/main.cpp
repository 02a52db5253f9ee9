// treadbox-cli: a headless front end over the launcher's core for support
// staff and scripts, on the running process's environment.

#include "basalt/launcher/launcher_environment.h"
#include "cli_app.h"

int main(int argc, char** argv) { return treadbox::cli::runCli(argc, argv, basalt::LauncherEnvironment::platform); }
