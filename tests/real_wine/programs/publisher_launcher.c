/* The publisher's launcher, lgc.exe: runs until told to quit and, as the
 * real one does, installs the game and starts it.
 *
 * Commands (see stand_in.h):
 *   install-game [folder]  lays out the game in the folder (C:\Games\Tanki
 *                          when none is given) and registers it in
 *                          preferences.xml beside lgc.exe
 *   play                   starts the registered game's win64\Tanki.exe */
#include <wchar.h>

#include "stand_in.h"

#define GAME_VERSION L"1.36.0.123"

enum { kPathCapacity = 32768 };

static void preferences_path(wchar_t* path) {
  own_folder(path, kPathCapacity);
  wcscat(path, L"\\preferences.xml");
}

/* The game's own files as the launcher's detection reads them: the client
 * in win64, its version file and the folders it loads modifications from. */
static BOOL install_game(const wchar_t* folder) {
  static wchar_t path[kPathCapacity];
  static wchar_t text[kPathCapacity];
  swprintf(path, kPathCapacity, L"%ls\\win64", folder);
  if (!create_folders(path)) return FALSE;
  swprintf(path, kPathCapacity, L"%ls\\win64\\Tanki.exe", folder);
  if (!install_payload(path)) return FALSE;

  swprintf(path, kPathCapacity, L"%ls\\version.xml", folder);
  if (!write_text_file(path, L"<version.xml>\n  <version> v." GAME_VERSION L" #4567</version>\n</version.xml>\n"))
    return FALSE;
  swprintf(path, kPathCapacity, L"%ls\\paths.xml", folder);
  if (!write_text_file(path, L"<root>\n  <Paths>\n    <Path mask=\"*.mtmod\">./mods/" GAME_VERSION L"</Path>\n"
                             L"    <Path>./res_mods/" GAME_VERSION L"</Path>\n  </Paths>\n</root>\n"))
    return FALSE;
  for (int i = 0; i < 2; ++i) {
    swprintf(path, kPathCapacity, L"%ls\\%ls\\" GAME_VERSION, folder, i == 0 ? L"mods" : L"res_mods");
    if (!create_folders(path)) return FALSE;
  }

  preferences_path(path);
  swprintf(text, kPathCapacity,
           L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<protocol name=\"lgc\" version=\"1\">\n  <application>\n"
           L"    <games_manager>\n      <games>\n        <game>\n          <working_dir>%ls</working_dir>\n"
           L"        </game>\n      </games>\n      <current_game>%ls</current_game>\n    </games_manager>\n"
           L"  </application>\n</protocol>\n",
           folder, folder);
  return write_text_file(path, text);
}

static BOOL play(void) {
  static wchar_t preferences[kPathCapacity];
  static wchar_t folder[kPathCapacity];
  static wchar_t game[kPathCapacity];
  preferences_path(preferences);
  if (!registered_game_folder(preferences, folder, kPathCapacity)) return FALSE;
  swprintf(game, kPathCapacity, L"%ls\\win64\\Tanki.exe", folder);
  return start_program(game);
}

static BOOL handle(const wchar_t* verb, const wchar_t* argument) {
  if (wcscmp(verb, L"install-game") == 0) return install_game(argument[0] != L'\0' ? argument : L"C:\\Games\\Tanki");
  if (wcscmp(verb, L"play") == 0) return play();
  return FALSE;
}

int wmain(int argc, wchar_t** argv) {
  record_start(argc, argv);
  serve_commands(handle);
  return record_exit(0);
}
