#include "loader_record.h"

#include <winternl.h>

/* The head of the loader's record of a module: the layout that Windows and
 * Wine share. The headers name only a few of these fields. */
typedef struct LoaderEntry {
  LIST_ENTRY InLoadOrderLinks;
  LIST_ENTRY InMemoryOrderLinks;
  LIST_ENTRY InInitializationOrderLinks;
  void* DllBase;
  void* EntryPoint;
  ULONG SizeOfImage;
  UNICODE_STRING FullDllName;
  UNICODE_STRING BaseDllName;
} LoaderEntry;

/* The thread's block keeps the process's block at GS:0x60 on x86-64. Read
 * directly: the headers' accessor trips GCC's array-bounds check. */
static const PEB* current_process_block(void) {
  const PEB* block;
  __asm__("movq %%gs:0x60, %0" : "=r"(block));
  return block;
}

BOOL lumen_loaded_base_name(HMODULE module, char* name, size_t capacity) {
  const LIST_ENTRY* head = &current_process_block()->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const LoaderEntry* entry = CONTAINING_RECORD(link, LoaderEntry, InMemoryOrderLinks);
    if (entry->DllBase != (void*)module) continue;
    const size_t length = entry->BaseDllName.Length / sizeof(WCHAR);
    if (length == 0 || length >= capacity) return FALSE;
    for (size_t i = 0; i < length; ++i) {
      const WCHAR unit = entry->BaseDllName.Buffer[i];
      /* LoadLibraryA reads the system code page; only ASCII means the same there. */
      if (unit == 0 || unit > 0x7f) return FALSE;
      name[i] = (char)unit;
    }
    name[length] = '\0';
    return TRUE;
  }
  return FALSE;
}
