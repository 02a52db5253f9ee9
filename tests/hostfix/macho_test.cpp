// The macOS libpalisade as the bundle carries it, read with LLVM's Mach-O
// tools: file type, install name, the one re-export of the system library,
// exactly three exports, imports that the system stub lists, the minimum
// macOS and an ad hoc signature whose page hashes hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "basalt/host/process.h"
#include "basalt/support/atomic_file.h"
#include "macho_image.h"

namespace {

const std::string kDylib = PALISADE_DYLIB;

std::string run(const char* tool, std::vector<std::string> arguments) {
  arguments.push_back(kDylib);
  auto result = basalt::runToCompletion({.executable = tool, .arguments = arguments});
  EXPECT_TRUE(result.succeeded()) << tool << ": " << result.standardError;
  return result.standardOutput;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

std::string trimmed(const std::string& line) {
  auto begin = line.find_first_not_of(' ');
  return begin == std::string::npos ? "" : line.substr(begin);
}

// One "Load command N" block of `llvm-objdump --private-headers`.
struct LoadCommandBlock {
  std::vector<std::string> lines;  // trimmed
  // The text after "<key> " on the block's line that starts with it.
  std::string field(const std::string& key) const {
    for (const auto& line : lines) {
      if (line.rfind(key + " ", 0) == 0) return trimmed(line.substr(key.size()));
    }
    return "";
  }
  std::string command() const { return field("cmd"); }
  // A dylib command's path, without objdump's "(offset N)".
  std::string name() const { return field("name").substr(0, field("name").find(" (offset")); }
};

std::vector<LoadCommandBlock> loadCommandBlocks() {
  std::vector<LoadCommandBlock> blocks;
  std::istringstream in(run(PALISADE_LLVM_OBJDUMP, {"--macho", "--private-headers"}));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Load command ", 0) == 0) {
      blocks.emplace_back();
    } else if (!blocks.empty()) {
      blocks.back().lines.push_back(trimmed(line));
    }
  }
  return blocks;
}

std::vector<LoadCommandBlock> blocksOf(const std::vector<LoadCommandBlock>& blocks, const std::string& command) {
  std::vector<LoadCommandBlock> found;
  std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(found),
               [&](const LoadCommandBlock& block) { return block.command() == command; });
  return found;
}

TEST(PalisadeDylib, IsAnX8664DylibWithTheExpectedHeaderFlags) {
  std::istringstream in(run(PALISADE_LLVM_OBJDUMP, {"--macho", "--private-header"}));
  std::string line;
  while (std::getline(in, line) && words(line).front() != "magic") {
  }
  ASSERT_TRUE(std::getline(in, line)) << "no Mach header line";
  auto fields = words(line);  // magic cputype cpusubtype caps filetype ncmds sizeofcmds flags...
  ASSERT_GE(fields.size(), 7u) << line;
  EXPECT_EQ(fields[0], "MH_MAGIC_64");
  EXPECT_EQ(fields[1], "X86_64");
  EXPECT_EQ(fields[4], "DYLIB");
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 7, fields.end()),
            (std::vector<std::string>{"NOUNDEFS", "DYLDLINK", "TWOLEVEL"}));
}

TEST(PalisadeDylib, CarriesItsInstallNameAndReexportsOnlyTheSystemLibrary) {
  auto blocks = loadCommandBlocks();
  auto identity = blocksOf(blocks, "LC_ID_DYLIB");
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_EQ(identity[0].name(), "@loader_path/libpalisade.dylib");
  EXPECT_EQ(identity[0].field("current version"), "0.0.0");
  EXPECT_EQ(identity[0].field("compatibility version"), "0.0.0");

  // One reference to the system library, and it is the re-export: the plain
  // dependency that ld64.lld-14 adds beside it has been merged away.
  std::vector<std::string> references;
  for (const auto& block : blocks) {
    if (block.command().find("DYLIB") != std::string::npos && block.command() != "LC_ID_DYLIB") {
      references.push_back(block.command() + " " + block.name() + " compatibility " +
                           block.field("compatibility version"));
    }
  }
  EXPECT_EQ(references, (std::vector<std::string>{"LC_REEXPORT_DYLIB /usr/lib/libSystem.B.dylib compatibility 1.0.0"}));

  auto build = blocksOf(blocks, "LC_BUILD_VERSION");
  ASSERT_EQ(build.size(), 1u);
  EXPECT_EQ(build[0].field("platform"), "macos");
  EXPECT_EQ(build[0].field("minos"), "14.0");
  EXPECT_EQ(blocksOf(blocks, "LC_CODE_SIGNATURE").size(), 1u);
}

TEST(PalisadeDylib, ExportsExactlyTheThreeReplacements) {
  const std::vector<std::string> expected{"_execv", "_getaddrinfo", "_gethostbyname"};
  // What dyld binds against: the exports trie.
  std::vector<std::string> trie;
  std::istringstream in(run(PALISADE_LLVM_OBJDUMP, {"--macho", "--exports-trie"}));
  for (std::string line; std::getline(in, line);) {
    auto fields = words(line);
    if (fields.size() >= 2 && fields[0].rfind("0x", 0) == 0) trie.push_back(fields.back());
  }
  std::sort(trie.begin(), trie.end());
  EXPECT_EQ(trie, expected);
  // And the symbol table's external definitions.
  std::vector<std::string> defined;
  std::istringstream symbols(run(PALISADE_LLVM_NM, {"--extern-only", "--defined-only", "--format=just-symbols"}));
  for (std::string line; std::getline(symbols, line);) defined.push_back(line);
  std::sort(defined.begin(), defined.end());
  EXPECT_EQ(defined, expected);
}

// The symbol names a TAPI stub lists under "symbols:".
std::set<std::string> stubSymbols(const std::string& stub) {
  std::set<std::string> symbols;
  auto list = stub.find("symbols:");
  auto begin = stub.find('[', list);
  auto end = stub.find(']', begin);
  std::string names = stub.substr(begin + 1, end - begin - 1);
  std::replace(names.begin(), names.end(), ',', ' ');
  for (auto& name : words(names)) symbols.insert(name);
  return symbols;
}

TEST(PalisadeDylib, ImportsExactlyWhatTheSystemStubListsFromTheSystemLibrary) {
  std::set<std::string> imported;
  std::istringstream in(run(PALISADE_LLVM_NM, {"-m", "--undefined-only"}));
  for (std::string line; std::getline(in, line);) {
    auto fields = words(line);
    ASSERT_GE(fields.size(), 5u) << line;
    EXPECT_EQ(fields[fields.size() - 2] + " " + fields.back(), "(from libSystem)") << line;
    imported.insert(fields[2]);
  }
  EXPECT_EQ(imported, stubSymbols(basalt::readFile(PALISADE_SYSTEM_STUB)));
}

TEST(PalisadeDylib, HasAnAdHocSignatureOverTheWholeFile) {
  auto image = basalt::readFile(kDylib);
  auto directory = palisade_tools::codeDirectory(image);
  EXPECT_TRUE(directory.flags & palisade_tools::kCodeSignAdhoc);
  EXPECT_FALSE(directory.hasSignatureBlob);

  EXPECT_EQ(directory.codeLimit, directory.signatureOffset) << "the signature must cover everything before itself";

  // Pages the finishing step did not edit keep the linker's own hashes, so
  // this also checks the hashing against the linker's.
  for (uint32_t page = 0; page < directory.codeSlots; ++page) {
    EXPECT_EQ(palisade_tools::storedPageHash(image, directory, page), palisade_tools::pageHash(image, directory, page))
        << "page " << page;
  }
}

}  // namespace
