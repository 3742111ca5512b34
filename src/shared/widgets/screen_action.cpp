/*
 * Builds the fallback callbacks that sentenceOf calls when no finished exception type matches;
 * each owns its text, since it runs later.
 */
#include "shared/widgets/screen_action.h"

#include <utility>

#include "platform/firebase/storage_failure.h"

namespace screenaction {

Otherwise saveFailure(QString lead) {
  return
      [lead = std::move(lead)](std::exception_ptr error) { return storagefailure::withCause(lead, error); };
}

Otherwise always(QString text) {
  return [text = std::move(text)](std::exception_ptr) { return text; };
}

}  // namespace screenaction
