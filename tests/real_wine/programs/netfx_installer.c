/* A .NET Framework 4 installer: built as the 4.0 one
 * (dotNetFx40_Full_x86_x64.exe) and as the 4.8 one
 * (ndp48-x86-x64-allos-enu.exe) with these definitions:
 *   NETFX_VERSION      the Version value it registers, text
 *   NETFX_RELEASE      the Release value it registers; 0: none (4.0 has none)
 *   NETFX_MIN_WINDOWS  the oldest Windows it installs on, 0xMMmm
 *
 * It lays down what the launcher's .NET detection reads: clr.dll in both
 * Framework folders, a native mscoree.dll (the library it carries) in
 * system32 and syswow64, and the setup key in both registry views. Like the
 * real installers it asks for a restart by exiting with 3010, and refuses an
 * older Windows than it supports with 5100. */
#include <wchar.h>

#include "stand_in.h"

enum { kPathCapacity = 32768 };
enum { kRestartRequired = 3010, kRequirementsNotMet = 5100 };

static BOOL install_runtime_files(void) {
  static wchar_t path[kPathCapacity];
  static const wchar_t* const frameworks[] = {L"Framework", L"Framework64"};
  for (int i = 0; i < 2; ++i) {
    GetWindowsDirectoryW(path, kPathCapacity);
    wcscat(path, L"\\Microsoft.NET\\");
    wcscat(path, frameworks[i]);
    wcscat(path, L"\\v4.0.30319");
    if (!create_folders(path)) return FALSE;
    wcscat(path, L"\\clr.dll");
    if (!install_payload(path)) return FALSE;
  }
  if (GetSystemDirectoryW(path, kPathCapacity) == 0) return FALSE;
  wcscat(path, L"\\mscoree.dll");
  if (!install_payload(path)) return FALSE;
  if (GetSystemWow64DirectoryW(path, kPathCapacity) == 0) return FALSE;
  wcscat(path, L"\\mscoree.dll");
  return install_payload(path);
}

/* The Full and Client profiles, in the 64-bit and the 32-bit view. */
static BOOL register_framework(void) {
  static const wchar_t* const profiles[] = {L"Full", L"Client"};
  static const REGSAM views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
  for (int view = 0; view < 2; ++view) {
    for (int profile = 0; profile < 2; ++profile) {
      wchar_t name[128];
      swprintf(name, 128, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\%ls", profiles[profile]);
      HKEY key;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, NULL, 0, KEY_SET_VALUE | views[view], NULL, &key, NULL) !=
          ERROR_SUCCESS)
        return FALSE;
      BOOL written = set_registry_number(key, L"Install", 1) && set_registry_text(key, L"Version", NETFX_VERSION) &&
                     (NETFX_RELEASE == 0 || set_registry_number(key, L"Release", NETFX_RELEASE));
      RegCloseKey(key);
      if (!written) return FALSE;
    }
  }
  record(L"registered", NETFX_VERSION);
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  record_start(argc, argv);
  OSVERSIONINFOW version = windows_version();
  if (((version.dwMajorVersion << 8) | version.dwMinorVersion) < NETFX_MIN_WINDOWS) {
    record(L"refused", L"windows_too_old");
    return record_exit(kRequirementsNotMet);
  }
  if (!install_runtime_files() || !register_framework()) return record_exit(1);
  return record_exit(kRestartRequired);
}
