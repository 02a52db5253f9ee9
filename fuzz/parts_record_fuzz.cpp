// The record of a download's finished parts, read back by the next attempt
// from a folder that anything may have written to: whatever the bytes, the
// reader answers no record or one whose every part lies inside a file of a
// positive size, and a record it answers is written and read back unchanged.

#include <cstddef>
#include <cstdint>

#include "download/parts_record.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& directory = fuzz::scratchDirectory();
  fuzz::writeBytes(directory / basalt::PartsRecord::fileName, data, size);
  const auto record = basalt::PartsRecord::load(directory);
  if (!record) return 0;

  if (record->totalSize <= 0) __builtin_trap();
  for (const basalt::FinishedPart& part : record->finished) {
    if (part.range.start < 0 || part.range.start > part.range.end || part.range.end >= record->totalSize) {
      __builtin_trap();
    }
  }
  record->save(directory);
  if (basalt::PartsRecord::load(directory) != record) __builtin_trap();
  return 0;
}
