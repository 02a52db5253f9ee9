/* The publisher's installer, LGC_Install.exe: puts the launcher it carries
 * into <Program Files>\Lesta\GameCenter, starts it and exits at once, as
 * the real one hands over to the launcher. A 32-bit build installs into
 * "Program Files (x86)", where Windows points 32-bit programs. */
#include <wchar.h>

#include "stand_in.h"

enum { kPathCapacity = 32768 };

int wmain(int argc, wchar_t** argv) {
  static wchar_t folder[kPathCapacity];
  static wchar_t launcher[kPathCapacity];
  record_start(argc, argv);
  if (!known_folder(&FOLDERID_ProgramFiles, L"Lesta\\GameCenter", folder, kPathCapacity) || !create_folders(folder))
    return record_exit(1);
  swprintf(launcher, kPathCapacity, L"%ls\\lgc.exe", folder);
  if (!install_payload(launcher) || !start_program(launcher)) return record_exit(1);
  return record_exit(0);
}
