/* A stand-in for the host-side library of lumenbridge.dll: a Wine Unix
 * library whose function 0 fills the dispatch table it is given. It fills
 * only the even slots among the NGX entry points, so a test sees both
 * forwarded and failing exports through the real DLL. */
#include <stdint.h>

typedef uint32_t NTSTATUS;
typedef NTSTATUS (*UnixFunction)(void* arguments);

#define FIRST_NGX_SLOT 12
#define LAST_NGX_SLOT 39
#define HOST_ANSWER UINT64_C(0x4057000000000000)

/* Windows code calls the slots, so they use its calling convention. */
__attribute__((ms_abi)) static uint64_t answer(uint64_t first) { return HOST_ANSWER | first; }

/* The table holds opaque function pointers; callers know the real types. */
typedef void (*Slot)(void);

static NTSTATUS fill_dispatch_table(void* arguments) {
  Slot* slots = arguments;
  for (int slot = FIRST_NGX_SLOT; slot <= LAST_NGX_SLOT; slot += 2) slots[slot] = (Slot)answer;
  return 0;
}

/* Wine finds a Unix library's functions under this name; the index is the
 * function code of __wine_unix_call. */
const UnixFunction __wine_unix_call_funcs[] = {fill_dispatch_table};
