/* What the Windows probes share: the bridge's exports as the DLL's export
 * table lists them, and a look-up of one by name. */
#pragma once

#include <windows.h>

typedef UINT64 (*OneArgument)(UINT64);

struct Export {
  int ordinal;
  const char* name;
};

static const struct Export exports[] = {
#define LUMEN_EXPORT(ordinal, name, slot) {ordinal, #name},
#include "ngx_exports.inc"
#undef LUMEN_EXPORT
};

static OneArgument find_export(HMODULE module, const char* name) {
  return (OneArgument)(void (*)(void))GetProcAddress(module, name);
}
