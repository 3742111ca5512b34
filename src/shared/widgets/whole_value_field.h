#pragma once

// A text field that never cuts what is typed or pasted into it. QLineEdit keeps at most 32,767 characters
// unless told otherwise, and cuts the rest without a word; the store takes far more, and what is over its own
// limit is refused at save with a sentence that says the limit.
#include <limits>

#include <QLineEdit>

namespace widgets {

inline QLineEdit* takeWholeValues(QLineEdit* edit) {
  edit->setMaxLength(std::numeric_limits<int>::max());
  return edit;
}

}  // namespace widgets
