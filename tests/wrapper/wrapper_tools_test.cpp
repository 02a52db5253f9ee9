/*
 * Tests the wrapper's process and file helpers against real shells and temporary trees.
 * runWrapperTool runs /bin/sh scripts to pin down its output handling and how exit codes, signals
 * and missing executables become errors. signAdHoc runs against a recording codesign script.
 * findFirstAppBundle, findSubdirectory, findExecutable and copyDirectoryContents are checked on
 * trees built by makeTree, whose entry strings encode directories, links and files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <system_error>

#include "basalt/support/file_tree.h"
#include "basalt/wrapper/publisher_programs.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_tool.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/tool_runs.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using Kind = WrapperManagerError::Kind;

// Sixteen rounds of 64 KiB per stream make 1 MiB each. Standard error is read and dropped on
// success, and standard output comes back whole, final newline included.
TEST(RunProcess, DrainsBothLargeStreamsAndReturnsTheOutputUntrimmed) {
  // 1 MiB on each stream, interleaved, is far beyond a pipe's buffer.
  auto output =
      runWrapperTool(testkit::toolRun("/bin/sh", {"-c",
                                                  "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' o; "
                                                  "head -c 65536 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; echo"}));
  EXPECT_EQ(output, std::string(1 << 20, 'o') + "\n");

  // The arguments arrive as given; the path is not repeated among them.
  EXPECT_EQ(runWrapperTool(testkit::toolRun("/bin/sh", {"-c", "printf '%s|' \"$#\" \"$@\"", "sh", "two words", " x "})),
            "2|two words| x |");
  // Output that is not valid UTF-8 comes back empty rather than repaired.
  EXPECT_EQ(runWrapperTool(testkit::toolRun("/bin/sh", {"-c", "printf 'ok\\377'"})), "") << "not UTF-8";
}

TEST(RunProcess, ANonZeroStatusBecomesCommandFailedWithTheTrimmedErrorOutput) {
  try {
    // The standard output "partial" is left out of the failure. Only standard error is reported,
    // with its leading spaces and newline trimmed.
    runWrapperTool(testkit::toolRun("/bin/sh", {"-c", "echo partial; printf '  boom\\n' >&2; exit 2"}));
    FAIL() << "no error";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), Kind::commandFailed);
    EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()),
              (WrapperManagerError::CommandFailure{"/bin/sh", 2, "boom"}));
    EXPECT_STREQ(error.what(), "Команда /bin/sh завершилась с кодом 2: boom");
  }
  try {
    // Error text that is not valid UTF-8 becomes empty, while the exit code still comes through.
    runWrapperTool(testkit::toolRun("/bin/sh", {"-c", "printf '\\377\\n' >&2; exit 7"}));
    FAIL() << "no error";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()),
              (WrapperManagerError::CommandFailure{"/bin/sh", 7, ""}));
  }
  // A tool killed by a signal has failed too; its status is the signal's number.
  try {
    runWrapperTool(testkit::toolRun("/bin/sh", {"-c", "echo ' killed ' >&2; kill -9 $$"}));
    FAIL() << "no error";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()),
              (WrapperManagerError::CommandFailure{"/bin/sh", 9, "killed"}));
  }
  testkit::TempDir dir;
  // A tool that cannot be started throws std::system_error, not a WrapperManagerError.
  EXPECT_THROW(runWrapperTool(testkit::toolRun(dir / "missing-tool", {})), std::system_error);
}

// A codesign stand-in that records each call as one line and fails on the
// call whose first argument is `failOn`.
struct RecordingCodesign {
  // Arguments are recorded joined by single spaces, so spaces inside an argument cannot be told
  // apart. With an empty failOn no call in these tests is refused, since none has an empty first
  // argument.
  RecordingCodesign(const testkit::TempDir& dir, std::string_view failOn)
      : script(dir / "codesign"), record(dir / "codesign.calls") {
    testkit::writeScript(script, "#!/bin/sh\necho \"$*\" >> '" + record.string() + "'\nif [ \"$1\" = '" +
                                     std::string(failOn) + "' ]; then echo ' refused ' >&2; exit 1; fi\n");
  }
  // The record file exists only once the script has run, so no calls read as an empty string.
  std::string calls() const { return fs::exists(record) ? testkit::readFile(record) : ""; }
  fs::path script;
  fs::path record;
};

// A refused signing call ends signAdHoc before verification. Either refusal surfaces as a
// CommandFailure with the script path, status 1 and the trimmed text.
TEST(SignAdHoc, SignsThenVerifiesAndStopsAtTheFirstFailure) {
  struct Case {
    const char* failOn;
    std::string expectedCalls;
    bool fails;
  } cases[] = {
      {"", "--force -s - /w/lib.so\n--verify /w/lib.so\n", false},
      {"--force", "--force -s - /w/lib.so\n", true},
      {"--verify", "--force -s - /w/lib.so\n--verify /w/lib.so\n", true},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    RecordingCodesign codesign(dir, c.failOn);
    HostTools tools = HostTools::platformDefaults();
    tools.codesign = codesign.script;
    WrapperManager manager =
        testkit::TestEnvironment().wrapperManager(AppPaths(dir / "support"), std::nullopt, std::nullopt, tools);
    try {
      manager.runtime().signAdHoc("/w/lib.so");
      EXPECT_FALSE(c.fails) << c.failOn;
    } catch (const WrapperManagerError& error) {
      EXPECT_TRUE(c.fails) << c.failOn;
      EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()),
                (WrapperManagerError::CommandFailure{codesign.script.string(), 1, "refused"}));
    }
    EXPECT_EQ(codesign.calls(), c.expectedCalls) << c.failOn;
  }
}

// Creates the entries of a small tree: names ending in "/" are directories,
// "a -> b" a symbolic link, anything else a file.
void makeTree(const fs::path& root, const std::vector<std::string>& entries) {
  // The root is made even for an empty list, giving an empty directory.
  fs::create_directories(root);
  for (const auto& entry : entries) {
    // The separator " -> " is four characters, hence the +4. The target is stored as written, so
    // it resolves from the link's own folder.
    if (auto arrow = entry.find(" -> "); arrow != std::string::npos) {
      fs::create_directories((root / entry.substr(0, arrow)).parent_path());
      fs::create_symlink(entry.substr(arrow + 4), root / entry.substr(0, arrow));
    } else if (entry.back() == '/') {
      fs::create_directories(root / entry);
    } else {
      // Each file holds its own entry string as content, so the copy tests can tell which version
      // landed.
      testkit::writeFile(root / entry, entry);
    }
  }
}

// Makes a found path relative to root for comparison and passes nullopt through.
// lexically_relative works on the text alone.
std::optional<std::string> relative(const std::optional<fs::path>& found, const fs::path& root) {
  if (!found) return std::nullopt;
  return found->lexically_relative(root).string();
}

// Dot folders are searched, and only names ending in exactly ".app" count, so "Upper.APP",
// "Dotted.apps" and a bare "app" do not.
TEST(FindFirstAppBundle, PrefersTheTopLevelAndOtherwiseWalksTheTree) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::optional<std::string> expected;
  } cases[] = {
      {"top level before a deeper bundle", {"Folder/Deep.app/Contents/", "Top.app/Contents/"}, "Top.app"},
      {"one level down, as a versioned archive unpacks",
       {"Sikarugir-1.0/Template.app/Contents/MacOS/", "Sikarugir-1.0/README"},
       "Sikarugir-1.0/Template.app"},
      {"inside a hidden folder", {".staging/Hidden.app/"}, ".staging/Hidden.app"},
      {"extension is case-sensitive", {"Upper.APP/", "Dotted.apps/", "app/"}, std::nullopt},
      {"nothing", {"wine/bin/"}, std::nullopt},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    makeTree(dir / "root", c.entries);
    EXPECT_EQ(relative(findFirstAppBundle(dir / "root"), dir / "root"), c.expected) << c.what;
  }
  testkit::TempDir dir;
  // A missing root gives nullopt rather than an exception.
  EXPECT_EQ(findFirstAppBundle(dir / "missing"), std::nullopt);
}

// A plain file of the name matches as well as a directory, and the name must match in case.
TEST(FindSubdirectory, ReturnsTheFirstEntryWithExactlyThatNameWhateverItIs) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"directory one level down", {"dxmt-v0.60/x86_64-unix/winemetal.so"}, "x86_64-unix", "dxmt-v0.60/x86_64-unix"},
      {"a plain file counts", {"v1/x86_64-windows"}, "x86_64-windows", "v1/x86_64-windows"},
      {"hidden folders are searched", {".payload/i386-windows/"}, "i386-windows", ".payload/i386-windows"},
      {"exact case only", {"X86_64-UNIX/"}, "x86_64-unix", std::nullopt},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    makeTree(dir / "root", c.entries);
    EXPECT_EQ(relative(findSubdirectory(c.name, dir / "root"), dir / "root"), c.expected) << c.what;
  }
  testkit::TempDir dir;
  EXPECT_EQ(findSubdirectory("x86_64-unix", dir / "missing"), std::nullopt);

  // A link to a directory is not entered; a root that is a link is, and a
  // root written with a final "/" gives the same paths.
  makeTree(dir / "outside", {"x86_64-unix/"});
  makeTree(dir / "root", {"link -> ../outside"});
  // The link under root leads to a folder holding x86_64-unix, but the walk does not follow it.
  EXPECT_EQ(findSubdirectory("x86_64-unix", dir / "root"), std::nullopt);
  // Starting at the link itself, the walk enters it, and the result keeps the link's path.
  EXPECT_EQ(findSubdirectory("x86_64-unix", dir / "root/link"), dir / "root/link/x86_64-unix");
  EXPECT_EQ(findSubdirectory("x86_64-unix", dir / "outside/"), dir / "outside/x86_64-unix");
}

// The two Program Files paths are tried first and accept any kind of entry. The walk after them
// matches the name in any letter case but only on regular files, skipping hidden entries and
// symbolic links.
TEST(FindExecutable, TriesTheLaunchersDefaultPlacesThenWalksForARegularFile) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::optional<std::string> expected;
  } cases[] = {
      {"Program Files before Program Files (x86)",
       {"Program Files (x86)/Lesta/GameCenter/lgc.exe", "Program Files/Lesta/GameCenter/lgc.exe"},
       "Program Files/Lesta/GameCenter/lgc.exe"},
      {"Program Files (x86) alone",
       {"Program Files (x86)/Lesta/GameCenter/lgc.exe"},
       "Program Files (x86)/Lesta/GameCenter/lgc.exe"},
      {"a default place may hold any kind of entry",
       {"Program Files/Lesta/GameCenter/lgc.exe/"},
       "Program Files/Lesta/GameCenter/lgc.exe"},
      {"elsewhere, in other letter case", {"Games/Lesta/LGC.EXE"}, "Games/Lesta/LGC.EXE"},
      {"a directory of that name is no match", {"Games/lgc.exe/readme.txt"}, std::nullopt},
      {"the file beside a directory of that name", {"A/lgc.exe/", "B/Lgc.exe"}, "B/Lgc.exe"},
      {"hidden folders and files are not searched", {".wine-cache/lgc.exe", "Games/.lgc.exe"}, std::nullopt},
      {"a symbolic link is no regular file", {"real/other.exe", "Games/lgc.exe -> ../real/other.exe"}, std::nullopt},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    makeTree(dir / "drive_c", c.entries);
    EXPECT_EQ(relative(findExecutable("lgc.exe", dir / "drive_c"), dir / "drive_c"), c.expected) << c.what;
  }
  testkit::TempDir dir;
  EXPECT_EQ(findExecutable("lgc.exe", dir / "missing"), std::nullopt);
}

TEST(CopyDirectoryContents, ReplacesSameNamedEntriesAndLeavesOthersAlone) {
  testkit::TempDir dir;
  // "was-a-dir" is a file in the source but a directory in the destination, and "nested" exists in
  // both. Together they show whole entries being replaced rather than merged.
  makeTree(dir / "from", {"d3d11.dll", ".hidden", "nested/deep/file", "link -> d3d11.dll", "was-a-dir"});
  // Overwritten so the old and new d3d11.dll can be told apart by content.
  testkit::writeFile(dir / "from/d3d11.dll", "new build");
  makeTree(dir / "to", {"d3d11.dll", "dxgi.dll", "nested/stale", "was-a-dir/inner"});
  testkit::writeFile(dir / "to/d3d11.dll", "old build");

  copyDirectoryContents(dir / "from", dir / "to");

  EXPECT_EQ(testkit::readFile(dir / "to/d3d11.dll"), "new build");
  EXPECT_EQ(testkit::readFile(dir / "to/dxgi.dll"), "dxgi.dll") << "an unrelated file was touched";
  EXPECT_TRUE(fs::exists(dir / "to/.hidden"));
  EXPECT_EQ(testkit::readFile(dir / "to/nested/deep/file"), "nested/deep/file");
  EXPECT_FALSE(fs::exists(dir / "to/nested/stale")) << "a replaced directory keeps old contents";
  EXPECT_TRUE(fs::is_regular_file(dir / "to/was-a-dir"));
  // The link is copied as a link with its relative target, not as the file it points to.
  EXPECT_EQ(fs::read_symlink(dir / "to/link"), "d3d11.dll");
}

TEST(CopyDirectoryContents, FailsWithTheFileSystemsError) {
  testkit::TempDir dir;
  EXPECT_THROW(copyDirectoryContents(dir / "missing", dir.path()), fs::filesystem_error);
  makeTree(dir / "from", {"file"});
  EXPECT_THROW(copyDirectoryContents(dir / "from", dir / "no-destination"), fs::filesystem_error);
}

TEST(CopyDirectoryContents, StopsAtTheFirstFailedCopyAndKeepsWhatWasCopiedBefore) {
  testkit::TempDir dir;
  makeTree(dir / "from", {"a.dll", "b.dll", "c.dll", "d.dll"});
  // The copy fails on the named pipe, splitting the listing into the entries before and after it.
  ASSERT_EQ(::mkfifo((dir / "from/pipe").c_str(), 0644), 0);  // a kind of entry that cannot be copied
  makeTree(dir / "to", {});

  EXPECT_THROW(copyDirectoryContents(dir / "from", dir / "to"), fs::filesystem_error);
  // In listing order: everything before the pipe is there, nothing after it.
  bool beforeFailure = true;
  // This relies on the copy visiting entries in the same order directory_iterator lists them here.
  for (const auto& entry : fs::directory_iterator(dir / "from")) {
    std::string name = entry.path().filename().string();
    if (name == "pipe") {
      beforeFailure = false;
      continue;
    }
    EXPECT_EQ(fs::exists(dir / "to" / name), beforeFailure) << name;
  }
}

}  // namespace
}  // namespace basalt
