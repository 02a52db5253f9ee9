// The note a build leaves in its staging root while it swaps, read back by
// the start-up recovery after a crash: whatever the bytes, reading never
// fails, and a note it answers is written and read back unchanged, so that
// the recovery compares the live wrapper with exactly what the note says.

#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"
#include "wrapper/staging_root.h"

namespace {

// The staging root and the file its note is kept in, found by writing one.
struct Journal {
  Journal() : staging(fuzz::scratchDirectory()) {
    basalt::SwapJournal{}.write(staging);
    file = std::filesystem::directory_iterator(staging.root())->path();
  }
  basalt::StagingRoot staging;
  std::filesystem::path file;
};

bool same(const basalt::SwapJournal& a, const basalt::SwapJournal& b) {
  return a.newWrapper == b.newWrapper && a.carriesPrefix == b.carriesPrefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Journal journal;
  fuzz::writeBytes(journal.file, data, size);
  const auto note = basalt::SwapJournal::read(journal.staging);
  if (!note) return 0;

  note->write(journal.staging);
  const auto again = basalt::SwapJournal::read(journal.staging);
  if (!again || !same(*again, *note)) __builtin_trap();
  return 0;
}
