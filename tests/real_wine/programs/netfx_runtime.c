/* The library that the .NET installer stand-ins lay down as clr.dll and as a
 * native mscoree.dll: a real PE library, so that the launcher's detection
 * tells it from Wine's placeholder as it would the real one. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
