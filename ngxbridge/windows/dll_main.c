/* The DLL's entry point. On process attach it obtains the dispatch table
 * from the host side; nothing here can make loading fail, and when the host
 * side is missing the table simply stays empty. */
#include <windows.h>

#include "loader_record.h"
#include "lumen_dispatch.h"
#include "wine_ntdll.h"

/* Unix function 0 of the host library fills the whole dispatch table. */
#define LUMEN_FILL_DISPATCH 0

/* The Unix-library handle that Wine bound to this module; 0 when none is. */
static unixlib_handle_t shared_handle;

static BOOL CALLBACK ignore_monitor(HMONITOR monitor, HDC context, LPRECT bounds, LPARAM data) {
  (void)monitor;
  (void)context;
  (void)bounds;
  (void)data;
  return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;

  /* Displays are enumerated before the host side starts. */
  EnumDisplayMonitors(NULL, NULL, ignore_monitor, 0);
  NtQueryVirtualMemory(LUMEN_CURRENT_PROCESS, instance, LUMEN_MEMORY_UNIX_LIBRARY_HANDLE, &shared_handle,
                       sizeof shared_handle, NULL);
  DisableThreadLibraryCalls(instance);
  /* One extra reference keeps the module, and the host's pointers into the
   * table, alive for the life of the process. The name is the one this
   * module was loaded under, without folders, so that the loader finds the
   * module itself; a fixed name could load another file of that name. */
  char own_name[MAX_PATH];
  if (lumen_loaded_base_name(instance, own_name, sizeof own_name)) LoadLibraryA(own_name);
  /* The host side expects the wrapper's DXGI to be loaded when it starts. */
  LoadLibraryA("dxgi.dll");
  /* Without a bound Unix library there is nobody to call; the table stays
   * empty and every export answers LUMEN_UNAVAILABLE. */
  if (shared_handle != 0) __wine_unix_call(shared_handle, LUMEN_FILL_DISPATCH, &gLumenDispatch);
  return TRUE;
}
