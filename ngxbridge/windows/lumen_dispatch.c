#include "lumen_dispatch.h"

#include <stddef.h>

/* Zero-initialised, so every export reports LUMEN_UNAVAILABLE until the host
 * side fills the table. */
LumenDispatch gLumenDispatch;

_Static_assert(sizeof(LumenDispatch) == 44 * LUMEN_SLOT_SIZE, "the host side expects 44 slots");
_Static_assert(sizeof(LumenEntry) == LUMEN_SLOT_SIZE, "slots are pointer-sized");

/* The thunks address slots by number; the numbers in the export list must
 * name the same members as the structure above. */
#define LUMEN_EXPORT(ordinal, name, slot) \
  _Static_assert(offsetof(LumenDispatch, name) == (slot)*LUMEN_SLOT_SIZE, #name " has slot " #slot);
#include "ngx_exports.inc"
#undef LUMEN_EXPORT
