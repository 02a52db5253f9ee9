/* Declarations of the ntdll functions that the DLL imports through its own
 * import library (wine_ntdll.def). */
#ifndef LUMEN_WINE_NTDLL_H
#define LUMEN_WINE_NTDLL_H

#include <windows.h>

typedef UINT64 unixlib_handle_t;

/* Wine's information class that answers the Unix-library handle bound to a
 * builtin module (8 bytes); it fails for a module without one. */
#define LUMEN_MEMORY_UNIX_LIBRARY_HANDLE 1000

/* Every thread's pseudo handle of its own process; spares an import. */
#define LUMEN_CURRENT_PROCESS ((HANDLE)(LONG_PTR)-1)

LONG WINAPI NtQueryVirtualMemory(HANDLE process, const void* address, ULONG information_class, void* information,
                                 SIZE_T length, SIZE_T* returned_length);

LONG WINAPI __wine_unix_call(unixlib_handle_t handle, unsigned int code, void* arguments);

#endif /* LUMEN_WINE_NTDLL_H */
