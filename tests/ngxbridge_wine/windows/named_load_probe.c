/* Loads lumenbridge.dll by its name alone, as a game does, so that Wine
 * resolves it through the prefix and the wrapper's DLL folders, and reports
 * what it finds, one line per fact, for the Wine suite to judge:
 *   loaded <the module's file name as Wine names it>
 *   export <name> <return value>  each export found by name, called with
 *                                 its ordinal as its only argument
 *   missing <name>                an export that GetProcAddress does not find
 * or "load-failed <error>" when Wine finds no such DLL.
 *
 *   lumen_named_load_probe
 */
#include <inttypes.h>
#include <stdio.h>
#include <windows.h>

#include "probe_exports.h"

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  HMODULE module = LoadLibraryW(L"lumenbridge.dll");
  if (!module) {
    printf("load-failed %lu\n", GetLastError());
    return 1;
  }
  char fileName[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, fileName, sizeof fileName);
  printf("loaded %.*s\n", (int)length, fileName);

  for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
    OneArgument entry = find_export(module, exports[i].name);
    if (entry) {
      printf("export %s 0x%" PRIx64 "\n", exports[i].name, entry((UINT64)exports[i].ordinal));
    } else {
      printf("missing %s\n", exports[i].name);
    }
  }
  return 0;
}
