// The Mach-O walkers of the runtime patches and the property-list
// compaction on arbitrary bytes: every input either succeeds or fails with
// the walk's own error, never reads outside the buffer, and a success keeps
// the buffer's length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "basalt/support/plist_error.h"

namespace {

template <typename Edit>
void editCopy(const std::string& input, Edit edit) {
  std::string image = input;
  try {
    edit(image);
  } catch (const basalt::RuntimePatchError&) {
    if (image != input) __builtin_trap();  // a failed edit leaves the buffer alone
    return;
  } catch (const basalt::PropertyListError&) {
    return;
  }
  if (image.size() != input.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  editCopy(input, [](std::string& image) {
    basalt::ImageRange range = basalt::RuntimeCompatibility::setWineApplicationName("Mir Tankov", image);
    if (range.start > range.end || range.end > image.size()) __builtin_trap();
  });
  editCopy(input, [](std::string& image) { basalt::RuntimeCompatibility::relinkLibSystem(image, "ntdll.so"); });
  const std::string compact = basalt::RuntimeCompatibility::compactPropertyListXml(input);
  if (compact.size() > input.size() || compact.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
