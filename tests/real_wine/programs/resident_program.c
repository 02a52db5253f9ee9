/* A program that records how it was started and runs until told to quit:
 * built as the game (Tanki.exe) and as the mod catalog (Tanki.Most.exe). */
#include "stand_in.h"

int wmain(int argc, wchar_t** argv) {
  record_start(argc, argv);
  serve_commands(NULL);
  return record_exit(0);
}
