#pragma once

#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_trash.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// Puts back what wrapper builds that died in the middle of a swap (killed,
// crashed, power lost) left in staging roots, before anything else touches
// the wrapper.
class BuildRecovery {
 public:
  BuildRecovery(WrapperContext& context, WrapperTrash& trash) : context_(context), trash_(trash) {}

  // The old wrapper with the user's prefix goes back where the live place
  // lacks it, logging one line naming what was restored. Staging roots that
  // hold nothing of the user's go to the trash; one that holds a prefix it
  // cannot put back stays, and the log names it. Then what a killed
  // launcher left in the trash is removed in the background. Called when
  // the launcher starts; false, doing nothing, while another operation (in
  // this or another launcher process) works on the wrapper. Never throws.
  bool recoverInterruptedBuilds(const WrapperLogHandler& onLog);

  // Begins an exclusive operation (WrapperContext::beginExclusive) and first
  // puts back what interrupted builds left, so that no operation ever runs
  // a program in, or builds beside, a wrapper whose swap is unfinished,
  // also when the start-up recovery was skipped because another launcher
  // (or a killed one's leftover tool) held the wrapper then.
  ExclusiveOperation beginExclusive(const WrapperLogHandler& onLog);

  // The same within an exclusive operation of the caller (a build, before
  // it makes a staging root of its own).
  void recoverStagingRoots(const WrapperLogHandler& onLog) const;

 private:
  WrapperContext& context_;
  WrapperTrash& trash_;
};

}  // namespace basalt
