// What the Linux runtime profile needs to know about the system.

#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "basalt/host/host.h"

namespace basalt::host {
namespace {

// A complete 32-bit x86 Linux program of 91 bytes: one loadable segment at
// 0x08048000 whose code (at the entry point, after the two headers) is
// `xor ebx, ebx; push 1; pop eax; int 0x80`, that is exit(0).
constexpr std::array<uint8_t, 91> exitZeroI386Program = {
    // ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054.
    0x7f, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    2, 0, 3, 0, 1, 0, 0, 0, 0x54, 0x80, 0x04, 0x08,           //
    52, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 52, 0, 32, 0, 1, 0, 0, 0, 0, 0, 0, 0,
    // Program header: PT_LOAD of the whole file, readable and executable.
    1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x04, 0x08, 0x00, 0x80, 0x04, 0x08,  //
    91, 0, 0, 0, 91, 0, 0, 0, 5, 0, 0, 0, 0x00, 0x10, 0, 0,
    // Code.
    0x31, 0xdb, 0x6a, 0x01, 0x58, 0xcd, 0x80};

// Runs the program above from an anonymous file; true when it exits with 0.
// A kernel without 32-bit support, or with it switched off
// (ia32_emulation=off), refuses the exec with ENOEXEC.
bool runI386Probe() {
  // MFD_EXEC (0x10) asks for an executable file where the system makes
  // anonymous files non-executable by default; kernels before 6.3 do not
  // know the flag and refuse it, and then need none.
  constexpr unsigned allowExec = 0x10;
  int fd = ::memfd_create("treadbox-i386-probe", MFD_CLOEXEC | allowExec);
  if (fd < 0) fd = ::memfd_create("treadbox-i386-probe", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool written = ::write(fd, exitZeroI386Program.data(), exitZeroI386Program.size()) ==
                 static_cast<ssize_t>(exitZeroI386Program.size());
  pid_t child = written ? ::fork() : -1;
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    char name[] = "treadbox-i386-probe";
    char* const arguments[] = {name, nullptr};
    char* const environment[] = {nullptr};
    ::fexecve(fd, arguments, environment);
    ::_exit(127);
  }
  ::close(fd);
  if (child < 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string kernelRelease() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  return name.release;
}

}  // namespace

RuntimeProfile nativeRuntime() { return RuntimeProfile::linuxWine; }

std::string systemName() {
  std::string kernel = "Linux " + kernelRelease();
  std::ifstream file("/etc/os-release");
  if (!file) file.open("/usr/lib/os-release");
  std::string osRelease((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string distribution = osReleasePrettyName(osRelease);
  return distribution.empty() ? kernel : distribution + ", " + kernel;
}

bool kernelRuns32BitX86Code() {
  // The kernel's answer does not change while the launcher runs.
  static const bool runs = runI386Probe();
  return runs;
}

}  // namespace basalt::host
