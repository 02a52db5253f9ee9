/* The export thunks and the dispatch table linked into a program that fills
 * the slots with test functions, then calls the exports, for the Wine suite
 * to judge. Every test function checks its arguments and answers a value
 * that names its slot, so a thunk wired to the wrong slot shows too.
 *
 *   lumen_forwarding_probe full       every slot filled
 *   lumen_forwarding_probe partial    only even slots filled
 *     call <name> <return value>      for each export, called with six
 *                                     integer arguments (two on the stack)
 *   lumen_forwarding_probe mixed
 *     mixed <name> <ok | what differed>  each export called with ten
 *                                     integer and floating-point arguments
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "lumen_dispatch.h"

#define PROBE_ANSWER UINT64_C(0x7E57000000000000)          /* | slot */
#define PROBE_WRONG_ARGUMENTS UINT64_C(0x0BAD0A0000000000) /* | slot */

/* Integer arguments: values that fill all 64 bits of each register. */
static const UINT64 integers[6] = {
    UINT64_C(0x1111111111111111), UINT64_C(0x2222222222222222), UINT64_C(0x3333333333333333),
    UINT64_C(0x4444444444444444), UINT64_C(0x5555555555555555), UINT64_C(0x6666666666666666),
};

static UINT64 answer_integers(unsigned slot, UINT64 a, UINT64 b, UINT64 c, UINT64 d, UINT64 e, UINT64 f) {
  const UINT64 seen[6] = {a, b, c, d, e, f};
  UINT64 verdict = memcmp(seen, integers, sizeof seen) == 0 ? PROBE_ANSWER : PROBE_WRONG_ARGUMENTS;
  return verdict | slot;
}

/* Mixed arguments: integers in RCX and R8, floating point in XMM1 and
 * XMM3, and six more on the stack, the float among them in a 4-byte value
 * of an 8-byte slot. */
typedef double (*MixedCall)(INT64, double, INT64, float, INT32, double, float, UINT64, INT8, double);
#define MIXED_ANSWER 2.5
static char mixed_report[256];

static double answer_mixed(unsigned slot, INT64 a, double b, INT64 c, float d, INT32 e, double f, float g, UINT64 h,
                           INT8 i, double j) {
  mixed_report[0] = '\0';
  if (a != -7 || b != 0.125 || c != INT64_C(0x0123456789ABCDEF) || d != -3.75f || e != -123456 || f != 1e300 ||
      g != 6.5f || h != UINT64_C(0xFEDCBA9876543210) || i != -2 || j != -0.0078125) {
    snprintf(mixed_report, sizeof mixed_report,
             "slot=%u a=%" PRId64 " b=%g c=%" PRIx64 " d=%g e=%ld f=%g g=%g h=%" PRIx64 " i=%d j=%g", slot, a, b, c,
             (double)d, (long)e, f, (double)g, h, (int)i, j);
    return -1.0;
  }
  return MIXED_ANSWER + slot;
}

/* One integer and one mixed test function per slot. */
#define SLOT_PROBES(slot)                                                                                       \
  static UINT64 integers_##slot(UINT64 a, UINT64 b, UINT64 c, UINT64 d, UINT64 e, UINT64 f) {                   \
    return answer_integers(slot, a, b, c, d, e, f);                                                             \
  }                                                                                                             \
  static double mixed_##slot(INT64 a, double b, INT64 c, float d, INT32 e, double f, float g, UINT64 h, INT8 i, \
                             double j) {                                                                        \
    return answer_mixed(slot, a, b, c, d, e, f, g, h, i, j);                                                    \
  }
// clang-format off
#define ALL_SLOTS(X)                                                                              \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)     \
  X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31)       \
  X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43)
// clang-format on
ALL_SLOTS(SLOT_PROBES)

#define INTEGER_PROBE_ENTRY(slot) (LumenEntry) integers_##slot,
#define MIXED_PROBE_ENTRY(slot) (LumenEntry) mixed_##slot,
static const LumenEntry integer_probes[] = {ALL_SLOTS(INTEGER_PROBE_ENTRY)};
static const LumenEntry mixed_probes[] = {ALL_SLOTS(MIXED_PROBE_ENTRY)};

#define SLOT_COUNT (sizeof(LumenDispatch) / LUMEN_SLOT_SIZE)
_Static_assert(sizeof integer_probes / sizeof integer_probes[0] == SLOT_COUNT, "one probe per slot");

#define LUMEN_EXPORT(ordinal, name, slot) void name(void);
#include "ngx_exports.inc"
#undef LUMEN_EXPORT

struct Export {
  const char* name;
  LumenEntry entry;
};
static const struct Export exports[] = {
#define LUMEN_EXPORT(ordinal, name, slot) {#name, name},
#include "ngx_exports.inc"
#undef LUMEN_EXPORT
};
#define EXPORT_COUNT (sizeof exports / sizeof exports[0])

typedef UINT64 (*IntegerCall)(UINT64, UINT64, UINT64, UINT64, UINT64, UINT64);

static void fill_slots(const LumenEntry* probes, int evenOnly) {
  LumenEntry* slots = (LumenEntry*)&gLumenDispatch;
  for (size_t slot = 0; slot < SLOT_COUNT; ++slot) slots[slot] = evenOnly && slot % 2 ? NULL : probes[slot];
}

static void call_with_integers(void) {
  for (size_t i = 0; i < EXPORT_COUNT; ++i) {
    IntegerCall call = (IntegerCall)exports[i].entry;
    UINT64 result = call(integers[0], integers[1], integers[2], integers[3], integers[4], integers[5]);
    printf("call %s 0x%" PRIx64 "\n", exports[i].name, result);
  }
}

static void call_with_mixed(void) {
  for (size_t i = 0; i < EXPORT_COUNT; ++i) {
    MixedCall call = (MixedCall)exports[i].entry;
    double result = call(-7, 0.125, INT64_C(0x0123456789ABCDEF), -3.75f, -123456, 1e300, 6.5f,
                         UINT64_C(0xFEDCBA9876543210), -2, -0.0078125);
    if (mixed_report[0])
      printf("mixed %s %s\n", exports[i].name, mixed_report);
    else
      printf("mixed %s %s %g\n", exports[i].name, result >= MIXED_ANSWER ? "ok" : "wrong-result", result);
  }
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  const char* mode = argc == 2 ? argv[1] : "";
  if (strcmp(mode, "full") == 0 || strcmp(mode, "partial") == 0) {
    fill_slots(integer_probes, strcmp(mode, "partial") == 0);
    call_with_integers();
  } else if (strcmp(mode, "mixed") == 0) {
    fill_slots(mixed_probes, 0);
    call_with_mixed();
  } else {
    fprintf(stderr, "usage: lumen_forwarding_probe full|partial|mixed\n");
    return 2;
  }
  return 0;
}
