/* The module's own file name as the loader recorded it. */
#ifndef LUMEN_LOADER_RECORD_H
#define LUMEN_LOADER_RECORD_H

#include <windows.h>

/* Copies the base file name under which `module` was loaded ("x.dll",
 * without folders) into `name` as ASCII and returns TRUE. Returns FALSE
 * when the loader has no record of the module or the name does not fit or
 * is not ASCII. Reads the process's loader list; call it with the loader
 * lock held (as in DllMain). */
BOOL lumen_loaded_base_name(HMODULE module, char* name, size_t capacity);

#endif /* LUMEN_LOADER_RECORD_H */
