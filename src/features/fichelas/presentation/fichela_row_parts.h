#pragma once

// The controls a row of the fichelas list is made of, as the view, its geometry and its painting name them.

namespace fichelas {

// `Tag` comes with the tag's position in the row (or in the filter chips).
enum class RowPart {
  None,
  Header,  // a folder's header: opens or closes it
  Check,   // the check box of selection mode
  Tag,
  Name,  // the name (its tooltip is the full name)
  Edit,
  Duplicate,
  Delete,
  PrintOne,
  Print5,
  Print10,
  Print20,
  More,  // "Outra quantidade"
};

struct PartRef {
  RowPart part = RowPart::None;
  int tag = -1;
  friend bool operator==(const PartRef&, const PartRef&) = default;
};

}  // namespace fichelas
