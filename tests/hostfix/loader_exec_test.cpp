// execv: real children execute a recording stand-in for Wine's loaders, so
// each test sees which file the kernel ran and with which argument vector.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "palisade_library.h"
#include "testkit/temp_dir.h"

namespace palisade_test {
namespace {

namespace fs = std::filesystem;

// What one child's execv produced: an errno only when execv returned, and otherwise the fields the
// recorder wrote; an empty record means no recorder ran.
struct ExecOutcome {
  std::optional<int> returnedWithError;  // errno when execv came back
  std::vector<std::string> record;       // the executed path, then argv
};

// Splits the recorder's file at each NUL, the way the recorder terminates every field. Example:
// "a\0b\0" yields "a" from 0 to 1, then "b" from 2 to 3, then start 4 equals the size and the loop
// ends.
std::vector<std::string> readRecord(const fs::path& file) {
  std::vector<std::string> fields;
  if (!fs::exists(file)) return fields;
  std::string contents = testkit::readFile(file);
  for (size_t start = 0; start < contents.size();) {
    size_t end = contents.find('\0', start);
    fields.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// Calls the library's execv in a forked child working in `directory`; the
// loader that runs writes its record to `directory`/record. A null `argv`
// passes a null vector.
ExecOutcome runExecv(const char* path, const std::vector<std::string>* argv, const fs::path& directory) {
  // Called in the parent so the library is loaded before fork, and the child only calls into the
  // copy it inherits.
  const auto& library = palisade();
  auto recordFile = directory / "record";
  // Removes any record from an earlier run, so a child that writes none leaves the record empty.
  fs::remove(recordFile);
  // The NULL-terminated vector is built before fork, so the child does nothing between fork and
  // execv but chdir.
  std::vector<char*> pointers;
  if (argv != nullptr) {
    for (const auto& argument : *argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
  }
  // Set in the parent before fork so the child's environment, which execv passes on to the
  // recorder, holds it.
  setenv("PALISADE_RECORD", recordFile.c_str(), 1);

  int report[2];
  // With O_CLOEXEC, a successful exec closes the child's write end and the parent's read sees end
  // of file. Only a returning execv writes its errno into the pipe.
  if (pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    // The child's working directory is where a path without a slash resolves, and where the
    // relative-path test expects the named loader.
    if (chdir(directory.c_str()) != 0) _exit(120);
    library.execv(path, argv != nullptr ? pointers.data() : nullptr);
    // Saved at once, before write can change errno.
    int error = errno;
    ssize_t written = write(report[1], &error, sizeof error);
    // _exit skips the atexit handlers and static destructors the child copied from the test
    // process.
    _exit(written == sizeof error ? 121 : 122);
  }
  // The parent must drop its own write end, or its read would never see end of file after a
  // successful exec.
  close(report[1]);
  unsetenv("PALISADE_RECORD");
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");

  ExecOutcome outcome;
  int error = 0;
  // Blocks until the child either writes its errno or closes the pipe by exec or exit. Only a
  // full-size read counts as a returned execv.
  if (read(report[0], &error, sizeof error) == sizeof error) outcome.returnedWithError = error;
  close(report[0]);
  int status = 0;
  // Waiting for the child also waits for the recorder, so its file is complete before it is read.
  waitpid(child, &status, 0);
  outcome.record = readRecord(recordFile);
  return outcome;
}

// The record expected when `loader` ran: the executed path, then the vector unchanged. Example:
// ranWith("/t/wine", {"wine", "X"}) gives {"/t/wine", "wine", "X"}.
std::vector<std::string> ranWith(const fs::path& loader, std::vector<std::string> argv) {
  argv.insert(argv.begin(), loader.string());
  return argv;
}

// A directory holding "wine", look-alikes and the named loaders, each a
// link to the recorder.
class LoaderDirectory : public testing::Test {
 protected:
  // Every name is a symbolic link to the one recorder, so the executed path in a record is the
  // only thing that shows which name ran.
  static constexpr const char* kLoaders[] = {"wine", "wine64", "Wine", "Mir Tankov", "Lesta Game Center", "most"};

  void SetUp() override {
    // Links, not copies: the recorder reports the link's path, not its own.
    for (const char* loader : kLoaders) fs::create_symlink(PALISADE_EXEC_RECORDER, bin() / loader);
  }
  fs::path bin() const { return directory_.path(); }
  // Runs an absolute path under bin(), with bin() also as the child's working directory.
  ExecOutcome run(const std::string& loader, const std::vector<std::string>& argv) {
    return runExecv((bin() / loader).c_str(), &argv, bin());
  }

  testkit::TempDir directory_{"palisade-exec"};
};

struct ExecCase {
  const char* description;
  const char* loader;  // the file execv is asked to run
  std::vector<std::string> argv;
  const char* ran;  // the file that must have run, with the same vector
};

TEST_F(LoaderDirectory, RunsTheNamedLoaderOnlyForWineStartingAKnownProgram) {
  // Argument vectors are passed through unchanged, argv[0] and the trailing empty argument
  // included, whichever loader runs.
  const ExecCase cases[] = {
      {"a Windows path ending in TANKI.EXE",
       "wine",
       {"wine", "C:\\Games\\World_of_Tanks\\TANKI.EXE", "-windowed", ""},
       "Mir Tankov"},
      {"lgc.exe after forward slashes",
       "wine",
       {"/opt/wine/bin/wine", "C:/ProgramData/Lesta/lgc.exe"},
       "Lesta Game Center"},
      {"a bare mod catalog name in capitals", "wine", {"wine", "TANKI.MOST.EXE"}, "most"},
      {"wine64 is another loader", "wine64", {"wine64", "C:\\Games\\Tanki.exe"}, "wine64"},
      {"the loader name is case-sensitive", "Wine", {"Wine", "C:\\Games\\Tanki.exe"}, "Wine"},
      {"an unknown program", "wine", {"wine", "C:\\Windows\\notepad.exe"}, "wine"},
      {"a name that ends in a known one", "wine", {"wine", "C:\\Games\\MyTanki.exe"}, "wine"},
      {"a name that starts with a known one", "wine", {"wine", "C:\\Games\\Tanki.exe.lnk"}, "wine"},
      {"a known name as a folder", "wine", {"wine", "C:\\Tanki.exe\\"}, "wine"},
      {"only argv[0]", "wine", {"wine"}, "wine"},
  };
  for (const auto& c : cases) {
    auto outcome = run(c.loader, c.argv);
    EXPECT_FALSE(outcome.returnedWithError) << c.description;
    // The expected path is built from bin(), so it must match exactly the absolute path that was
    // executed.
    EXPECT_EQ(outcome.record, ranWith(bin() / c.ran, c.argv)) << c.description;
  }
}

TEST_F(LoaderDirectory, FallsBackToWineWhenTheNamedLoaderCannotRun) {
  const std::vector<std::string> argv{"wine", "C:\\Games\\Tanki.exe"};
  // With the named loader gone, the same vector must still run through "wine" itself.
  fs::remove(bin() / "Mir Tankov");
  EXPECT_EQ(run("wine", argv).record, ranWith(bin() / "wine", argv)) << "named loader missing";

  // A regular file with no execute bits exists at the name but cannot run, which must also fall
  // back to "wine".
  testkit::writeFile(bin() / "Mir Tankov", "not a program\n");
  fs::permissions(bin() / "Mir Tankov", fs::perms(0644));
  EXPECT_EQ(run("wine", argv).record, ranWith(bin() / "wine", argv)) << "named loader not executable";
}

TEST_F(LoaderDirectory, PathWithoutSeparatorRunsTheNamedLoaderRelatively) {
  const std::vector<std::string> argv{"wine", "Z:\\Tanki.exe"};
  // execv does not search PATH, so "wine" is found in the working directory that runExecv sets.
  // The record shows the named loader's relative path because the recorder writes the path exactly
  // as execv received it.
  EXPECT_EQ(runExecv("wine", &argv, bin()).record, ranWith("Mir Tankov", argv));
}

TEST_F(LoaderDirectory, ReportsTheSystemsErrorWhenNothingCanRun) {
  const std::vector<std::string> argv{"wine", "C:\\Games\\Tanki.exe"};
  // Neither "wine" nor any named loader exists under missing/, so the system's ENOENT must come
  // back unchanged and no record may appear.
  for (const auto& path : {bin() / "missing" / "wine", bin() / "missing" / "wine64"}) {
    auto outcome = runExecv(path.c_str(), &argv, bin());
    EXPECT_EQ(outcome.returnedWithError, ENOENT) << path;
    EXPECT_TRUE(outcome.record.empty()) << path;
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defined only where the compiler offers __has_feature and reports AddressSanitizer.
#define PALISADE_SANITIZED 1
#endif
#endif

TEST_F(LoaderDirectory, NullArgumentsGoStraightToTheSystem) {
#ifdef PALISADE_SANITIZED
  GTEST_SKIP() << "the C library declares execve's arguments nonnull, so the sanitizer stops null at the call";
#else
  auto outcome = runExecv(nullptr, nullptr, bin());
  // The kernel rejects a null path with EFAULT, and the library must hand that errno back.
  EXPECT_EQ(outcome.returnedWithError, EFAULT);
  // Linux runs a program with a null vector; the library must not read it.
  outcome = runExecv((bin() / "wine").c_str(), nullptr, bin());
  // ASSERT stops the test here so that front() is never called on an empty record.
  ASSERT_FALSE(outcome.record.empty());
  EXPECT_EQ(outcome.record.front(), (bin() / "wine").string());
#endif
}

// A directory whose path is exactly `length` bytes long, below `base`, made
// of components short enough for any file system.
fs::path directoryOfLength(const fs::path& base, size_t length) {
  // Appends components of 'd' until the path string is exactly `length` bytes long. A base already
  // at least that long is returned as it is.
  fs::path directory = base;
  while (directory.string().size() < length) {
    size_t remaining = length - directory.string().size();  // with one separator
    // Each step adds the component plus one separator. Once 201 bytes or fewer remain, the last
    // component fills them exactly. Otherwise at least 2 bytes are left, so the next component is
    // never empty. Example: base 20, length 1000: four components of 200 reach 824, then 175
    // reaches 1000.
    size_t component = remaining <= 201 ? remaining - 1 : std::min<size_t>(200, remaining - 3);
    directory /= std::string(component, 'd');
  }
  fs::create_directories(directory);
  return directory;
}

TEST(LoaderPathLimit, NamedLoaderPathMustFitInTenTwentyFourBytes) {
  testkit::TempDir base("palisade-long");
  const std::string namedLoader = "Mir Tankov";
  const std::vector<std::string> argv{"wine", "C:\\Games\\Tanki.exe"};
  // The named loader's path with its NUL takes exactly 1024 and 1025 bytes.
  for (auto [withNul, ran] : {std::pair{1024, "Mir Tankov"}, std::pair{1025, "wine"}}) {
    // One byte for the NUL and one for the separator before the name. Example: 1024 - 1 - 10 - 1 =
    // 1012, and 1012 + 1 + 10 = 1023 characters plus NUL is 1024.
    auto directory = directoryOfLength(base / std::to_string(withNul), withNul - 1 - namedLoader.size() - 1);
    for (const char* loader : {"wine", "Mir Tankov"}) fs::create_symlink(PALISADE_EXEC_RECORDER, directory / loader);
    // Checks the arithmetic above before any conclusion rests on it.
    ASSERT_EQ((directory / namedLoader).string().size() + 1, static_cast<size_t>(withNul));
    // "wine" is shorter, so its own path fits in both directories, and the 1025-byte case must
    // fall back to it.
    auto outcome = runExecv((directory / "wine").c_str(), &argv, directory);
    EXPECT_EQ(outcome.record, ranWith(directory / ran, argv)) << withNul << " bytes";
  }
}

}  // namespace
}  // namespace palisade_test
