// Stands in for Wine's loaders in the execv tests. Writes the path that the
// kernel was asked to execute (which names the loader that really ran, also
// through a symbolic link) and the whole argument vector, argv[0] included,
// NUL-separated, to the file named by PALISADE_RECORD. A shell script could
// not do this: the kernel drops argv[0] when it starts an interpreter.

#include <sys/auxv.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

int main(int argc, char** argv) {
  const char* record = std::getenv("PALISADE_RECORD");
  const auto* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (record == nullptr || executed == nullptr) return 3;
  std::ofstream out(record, std::ios::binary | std::ios::trunc);
  out << executed << '\0';
  for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  return out ? 0 : 4;
}
