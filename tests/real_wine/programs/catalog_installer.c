/* The mod catalog's installer, Tanki.Most.Setup.exe: installs the catalog
 * it carries into <Program Files>\Lesta\Most Tanki, writes the uninstall key
 * through which the launcher finds that folder, writes the catalog's client
 * list with the game that the publisher's launcher registered as the active
 * client, starts the catalog and exits: the hand-over. */
#include <wchar.h>

#include "stand_in.h"

enum { kPathCapacity = 32768 };

#define UNINSTALL_KEY \
  L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1"

static BOOL register_install_folder(const wchar_t* folder) {
  wchar_t location[kPathCapacity];
  swprintf(location, kPathCapacity, L"%ls\\", folder);
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
    return FALSE;
  BOOL written = set_registry_text(key, L"InstallLocation", location) &&
                 set_registry_text(key, L"DisplayName", L"\u041c\u041e\u0421\u0422" /* МОСТ */);
  RegCloseKey(key);
  if (written) record(L"registered", location);
  return written;
}

/* The game registered with the publisher's launcher, in either of its
 * default places; an empty name when there is none. */
static void registered_game(wchar_t* game) {
  static const KNOWNFOLDERID* const places[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86};
  wchar_t preferences[kPathCapacity];
  game[0] = L'\0';
  for (int i = 0; i < 2; ++i) {
    if (known_folder(places[i], L"Lesta\\GameCenter\\preferences.xml", preferences, kPathCapacity) &&
        registered_game_folder(preferences, game, kPathCapacity))
      return;
  }
}

static BOOL write_client_list(void) {
  static wchar_t folder[kPathCapacity];
  static wchar_t path[kPathCapacity];
  static wchar_t game[kPathCapacity];
  static wchar_t client[kPathCapacity];
  static wchar_t text[kPathCapacity];
  if (!known_folder(&FOLDERID_ProgramData, L"Lesta\\Most Tanki", folder, kPathCapacity) || !create_folders(folder))
    return FALSE;
  registered_game(game);
  client[0] = L'\0';
  if (game[0] != L'\0') swprintf(client, kPathCapacity, L"    <Client Path=\"%ls\" IsActive=\"true\" />\n", game);
  swprintf(text, kPathCapacity,
           L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Model>\n  <Clients>\n%ls  </Clients>\n</Model>\n", client);
  swprintf(path, kPathCapacity, L"%ls\\Tanki.Most.config", folder);
  if (!write_text_file(path, text)) return FALSE;
  record(L"client", game);
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t folder[kPathCapacity];
  static wchar_t catalog[kPathCapacity];
  record_start(argc, argv);
  if (!known_folder(&FOLDERID_ProgramFiles, L"Lesta\\Most Tanki", folder, kPathCapacity) || !create_folders(folder))
    return record_exit(1);
  swprintf(catalog, kPathCapacity, L"%ls\\Tanki.Most.exe", folder);
  if (!install_payload(catalog) || !register_install_folder(folder) || !write_client_list() || !start_program(catalog))
    return record_exit(1);
  return record_exit(0);
}
