/* Loads lumenbridge.dll the way a game does and reports what it sees, one
 * line per fact, for the Wine suite to judge:
 *   loaded <module handle>
 *   same-handle <1|0>            a second LoadLibraryA gives the same module
 *   export <ordinal> <name> <by-ordinal 1|0> <return value>
 *                                each export is called with its ordinal as
 *                                its only argument
 *   still-loaded <1|0>           after both references are released
 *   after-release <return value> an export called after the releases
 *
 *   lumen_loader_probe <Windows path of the DLL>
 */
#include <inttypes.h>
#include <stdio.h>
#include <windows.h>

#include "probe_exports.h"

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc != 2) {
    fprintf(stderr, "usage: lumen_loader_probe <dll>\n");
    return 2;
  }
  HMODULE first = LoadLibraryA(argv[1]);
  if (!first) {
    printf("load-failed %lu\n", GetLastError());
    return 1;
  }
  printf("loaded %p\n", (void*)first);
  HMODULE second = LoadLibraryA(argv[1]);
  printf("same-handle %d\n", second == first);

  for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
    OneArgument byName = find_export(first, exports[i].name);
    OneArgument byOrdinal = find_export(first, (const char*)MAKEINTRESOURCEA(exports[i].ordinal));
    if (!byName) {
      printf("missing %s\n", exports[i].name);
      continue;
    }
    printf("export %d %s %d 0x%" PRIx64 "\n", exports[i].ordinal, exports[i].name, byOrdinal == byName,
           byName((UINT64)exports[i].ordinal));
  }

  /* The DLL holds a reference of its own, so releasing ours keeps it. */
  OneArgument survivor = find_export(first, exports[0].name);
  FreeLibrary(second);
  FreeLibrary(first);
  MEMORY_BASIC_INFORMATION region;
  int mapped = VirtualQuery((const void*)first, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT;
  printf("still-loaded %d\n", mapped);
  if (mapped && survivor) printf("after-release 0x%" PRIx64 "\n", survivor((UINT64)exports[0].ordinal));
  return 0;
}
