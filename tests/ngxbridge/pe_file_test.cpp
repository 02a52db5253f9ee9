// lumenbridge.dll as the build leaves it, read back with LLVM's PE tools:
// what Wine and a game see before any code runs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "basalt/host/process.h"
#include "basalt/support/atomic_file.h"
#include "ngxbridge/ngx_export_table.h"

namespace {

using lumen_test::kExpectedExports;

// Runs an LLVM tool to its end and returns its standard output. A failed run is a non-fatal
// failure carrying the tool's standard error, and its output is still returned, so the caller
// parses whatever came out.
std::string runTool(const char* tool, std::vector<std::string> arguments) {
  basalt::ProcessSpec spec;
  spec.executable = tool;
  spec.arguments = std::move(arguments);
  auto result = basalt::runToCompletion(spec);
  EXPECT_TRUE(result.succeeded()) << tool << ": " << result.standardError;
  return result.standardOutput;
}

// Splits at each newline with getline; a trailing newline adds no empty last element, and any
// carriage return stays in the line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// Parses base 16 with or without a leading "0x": "5060" gives 20576. Text with no hex digits
// throws std::invalid_argument.
std::uint64_t hexNumber(const std::string& text) { return std::stoull(text, nullptr, 16); }

// The value of the first "Field: value" line of llvm-readobj's output.
std::string headerField(const std::string& output, const std::string& field) {
  std::smatch match;
  // The field must follow a newline, so one on the very first line of output is not matched. It
  // goes into the pattern as it is, so it must hold no regex metacharacters. Absent fields give
  // "".
  const std::regex pattern("\\n\\s*" + field + ": ([^\\n]*)");
  return std::regex_search(output, match, pattern) ? match[1].str() : "";
}

TEST(LumenbridgeFileTest, HeadersDescribeAConsoleDllForX64AtItsImageBase) {
  const std::string headers = runTool(LUMEN_LLVM_READOBJ, {"--file-headers", LUMENBRIDGE_DLL});
  EXPECT_EQ(headerField(headers, "Machine"), "IMAGE_FILE_MACHINE_AMD64 (0x8664)");
  EXPECT_NE(headers.find("IMAGE_FILE_DLL (0x2000)"), std::string::npos);
  // The same base is assumed when the thunk test turns export RVAs into disassembly addresses.
  EXPECT_EQ(headerField(headers, "ImageBase"), "0x180000000");
  EXPECT_EQ(headerField(headers, "Subsystem"), "IMAGE_SUBSYSTEM_WINDOWS_CUI (0x3)");
  // A C runtime would bring a TLS directory, under which thread
  // notifications cannot be turned off.
  EXPECT_EQ(headerField(headers, "TLSTableRVA"), "0x0");
  EXPECT_NE(headerField(headers, "AddressOfEntryPoint"), "0x0");
}

struct ExportRow {
  int ordinal;
  std::uint64_t rva;
  std::string name;
  bool operator==(const ExportRow&) const = default;
};

struct ExportTable {
  std::string dllName;
  int ordinalBase = 0;
  std::vector<ExportRow> rows;
};

ExportTable readExports(const std::string& path) {
  ExportTable table;
  bool inTable = false;
  // Ordinal in decimal, RVA as hex digits after "0x", then the name.
  const std::regex row("\\s*([0-9]+)\\s+0x([0-9a-f]+)\\s+(\\S+)");
  for (const std::string& line : lines(runTool(LUMEN_LLVM_OBJDUMP, {"-p", path}))) {
    // Rows count only between the "Export Table:" heading and the first empty or unindented line
    // after it. Rows are kept in objdump's order, which the tests compare index by index with
    // kExpectedExports.
    if (line == "Export Table:") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::smatch match;
    // 11 and 15 are the lengths of the two prefixes, leading space included.
    if (line.starts_with(" DLL name: "))
      table.dllName = line.substr(11);
    else if (line.starts_with(" Ordinal base: "))
      table.ordinalBase = std::stoi(line.substr(15));
    else if (std::regex_match(line, match, row))
      table.rows.push_back({std::stoi(match[1]), hexNumber(match[2]), match[3]});
    else if (line.empty() || !line.starts_with(" "))
      inTable = false;
  }
  return table;
}

TEST(LumenbridgeFileTest, ExportsTheEntryPointsByOrdinalAndNameUnderItsOwnName) {
  const ExportTable table = readExports(LUMENBRIDGE_DLL);
  EXPECT_EQ(table.dllName, "lumenbridge.dll");
  EXPECT_EQ(table.ordinalBase, 1);
  ASSERT_EQ(table.rows.size(), kExpectedExports.size());
  std::set<std::uint64_t> addresses;
  for (std::size_t i = 0; i < kExpectedExports.size(); ++i) {
    SCOPED_TRACE(kExpectedExports[i].name);
    EXPECT_EQ(table.rows[i].ordinal, kExpectedExports[i].ordinal);
    EXPECT_EQ(table.rows[i].name, kExpectedExports[i].name);
    addresses.insert(table.rows[i].rva);
  }
  // A set of the RVAs: any two exports sharing one address would make it smaller than 28.
  EXPECT_EQ(addresses.size(), kExpectedExports.size()) << "every export has a thunk of its own";
}

TEST(LumenbridgeFileTest, ImportsOnlyTheFiveFunctionsItCalls) {
  const std::string output = runTool(LUMEN_LLVM_READOBJ, {"--coff-imports", LUMENBRIDGE_DLL});
  // Each "Name:" line sets the DLL for the "Symbol:" lines that follow it; DLL names are
  // lower-cased so their case in the file does not matter.
  std::map<std::string, std::set<std::string>> imports;  // lower-case DLL name -> functions
  std::string dll;
  for (const std::string& line : lines(output)) {
    std::smatch match;
    if (std::regex_match(line, match, std::regex("\\s*Name: (\\S+)"))) {
      dll = match[1];
      for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (std::regex_match(line, match, std::regex("\\s*Symbol: (\\S+).*"))) {
      imports[dll].insert(match[1]);
    }
  }
  const std::map<std::string, std::set<std::string>> expected{
      {"kernel32.dll", {"DisableThreadLibraryCalls", "LoadLibraryA"}},
      {"user32.dll", {"EnumDisplayMonitors"}},
      {"ntdll.dll", {"NtQueryVirtualMemory", "__wine_unix_call"}},
  };
  EXPECT_EQ(imports, expected) << output;
  // Delay-loaded imports would not show in the map above.
  EXPECT_EQ(output.find("DelayImport"), std::string::npos) << output;
}

TEST(LumenbridgeFileTest, CarriesWinesBuiltinMarkerAndIsOtherwiseTheLinkedFile) {
  const std::string marked = basalt::readFile(LUMENBRIDGE_DLL);
  const std::string linked = basalt::readFile(LUMENBRIDGE_LINKED_DLL);
  // The marker overwrites bytes of the DOS stub and inserts none, so the sizes match.
  ASSERT_EQ(marked.size(), linked.size());
  // The text and its NUL: without the NUL Wine loads the file as native.
  EXPECT_EQ(marked.substr(0x40, 17), std::string("Wine builtin DLL\0", 17));
  EXPECT_EQ(marked.substr(0, 0x40), linked.substr(0, 0x40));
  EXPECT_EQ(marked.substr(0x51), linked.substr(0x51));
}

struct Section {
  std::string name;
  std::uint64_t virtualAddress = 0;
  std::uint64_t virtualSize = 0;
  bool writable = false;
};

// Each "Section {" line opens a new entry, and the Name, VirtualSize, VirtualAddress and
// IMAGE_SCN_MEM_WRITE lines that follow fill the last one. Lines before the first section are
// skipped, and a section stays unwritable unless that flag appears.
std::vector<Section> readSections(const std::string& path) {
  std::vector<Section> sections;
  for (const std::string& line : lines(runTool(LUMEN_LLVM_READOBJ, {"--sections", path}))) {
    std::smatch match;
    if (line.find("Section {") != std::string::npos)
      sections.emplace_back();
    else if (sections.empty())
      continue;
    else if (std::regex_match(line, match, std::regex("\\s*Name: (\\S+).*")))
      sections.back().name = match[1];
    else if (std::regex_match(line, match, std::regex("\\s*VirtualSize: 0x([0-9A-Fa-f]+)")))
      sections.back().virtualSize = hexNumber(match[1]);
    else if (std::regex_match(line, match, std::regex("\\s*VirtualAddress: 0x([0-9A-Fa-f]+)")))
      sections.back().virtualAddress = hexNumber(match[1]);
    else if (line.find("IMAGE_SCN_MEM_WRITE") != std::string::npos)
      sections.back().writable = true;
  }
  return sections;
}

// Every instruction of the code, by address: "movq 16473(%rip), %rax # 0x180005060".
std::map<std::uint64_t, std::string> disassemble(const std::string& path) {
  std::map<std::uint64_t, std::string> code;
  const std::regex instruction("\\s*([0-9a-f]+):\\s+(.*)");
  for (const std::string& line : lines(runTool(LUMEN_LLVM_OBJDUMP, {"-d", "--no-show-raw-insn", path}))) {
    std::smatch match;
    if (!std::regex_match(line, match, instruction)) continue;
    // Runs of whitespace, tabs included, become one space so that the thunk test can compare whole
    // instructions as exact strings.
    code[hexNumber(match[1])] = std::regex_replace(match[2].str(), std::regex("\\s+"), " ");
  }
  return code;
}

TEST(LumenbridgeFileTest, EveryExportIsAFramelessThunkThroughItsOwnSlot) {
  // Disassembly addresses are image base plus RVA, while export rows hold RVAs.
  constexpr std::uint64_t imageBase = 0x180000000;
  const ExportTable exports = readExports(LUMENBRIDGE_DLL);
  ASSERT_EQ(exports.rows.size(), kExpectedExports.size());
  const auto code = disassemble(LUMENBRIDGE_DLL);
  ASSERT_FALSE(code.empty());

  std::set<std::uint64_t> tableAddresses;
  for (std::size_t i = 0; i < kExpectedExports.size(); ++i) {
    SCOPED_TRACE(kExpectedExports[i].name);
    auto at = code.find(imageBase + exports.rows[i].rva);
    std::vector<std::string> thunk;
    // The map is ordered by address, so the six entries from the export's address are its first
    // six instructions; an address not in the map leaves none.
    for (; at != code.end() && thunk.size() < 6; ++at) thunk.push_back(at->second);
    ASSERT_EQ(thunk.size(), 6u);
    // Load the slot, test it, jump through it; or answer the failure code.
    // Nothing touches the stack, so arguments and return address pass as they came.
    std::smatch load;
    ASSERT_TRUE(std::regex_match(thunk[0], load, std::regex("movq -?[0-9]+\\(%rip\\), %rax # 0x([0-9a-f]+)")))
        << thunk[0];
    EXPECT_EQ(thunk[1], "testq %rax, %rax");
    EXPECT_TRUE(thunk[2].starts_with("je ")) << thunk[2];
    EXPECT_EQ(thunk[3], "jmpq *%rax");
    // 3134193664 is 0xBAD00000, the value kUnavailable names.
    EXPECT_EQ(thunk[4], "movl $3134193664, %eax # imm = 0xBAD00000");
    EXPECT_EQ(thunk[5], "retq");
    // Slot n lies 8 * n bytes into the table, so subtracting gives the table's start. For example,
    // a load from 0x180005060 for slot 12 gives 0x180005060 - 0x60 = 0x180005000, and every thunk
    // must yield the same start.
    tableAddresses.insert(hexNumber(load[1]) - 8 * static_cast<std::uint64_t>(kExpectedExports[i].slot));
  }
  // Each thunk reads slot n of one and the same table, which lies in
  // writable memory that holds all 44 slots.
  ASSERT_EQ(tableAddresses.size(), 1u);
  // Turned back into an RVA to compare with the sections' virtual addresses.
  const std::uint64_t table = *tableAddresses.begin() - imageBase;
  bool inWritableSection = false;
  for (const Section& section : readSections(LUMENBRIDGE_DLL)) {
    // All 352 bytes of the table must fit inside one writable section, not just its first byte.
    if (section.writable && table >= section.virtualAddress &&
        table + lumen_test::kDispatchTableSize <= section.virtualAddress + section.virtualSize) {
      inWritableSection = true;
    }
  }
  EXPECT_TRUE(inWritableSection) << "table at RVA 0x" << std::hex << table;
}

}  // namespace
