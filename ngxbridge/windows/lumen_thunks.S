/* One thunk per export. Each is a leaf without a stack frame: it loads its
 * slot and jumps through it, so every argument register, the caller's stack
 * and the return address reach the host function untouched and its return
 * value goes straight back to the caller. An empty slot answers
 * LUMEN_UNAVAILABLE. Leaves that keep RSP unchanged need no unwind data. */
#include "lumen_dispatch.h"

.macro lumen_thunk name, slot
  .globl \name
  .def \name; .scl 2; .type 32; .endef
  .p2align 4
\name:
  movq gLumenDispatch + \slot * LUMEN_SLOT_SIZE(%rip), %rax
  testq %rax, %rax
  jz 1f
  jmp *%rax
1:
  movl $LUMEN_UNAVAILABLE, %eax
  ret
.endm

  .text
#define LUMEN_EXPORT(ordinal, name, slot) lumen_thunk name, slot
#include "ngx_exports.inc"
