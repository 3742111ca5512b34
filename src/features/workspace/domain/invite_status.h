#pragma once

#include <QString>

namespace workspace {

enum class InviteStatus { pendente, aceito, expirado };

struct InviteStatuses {
  // The value whose stored text is exactly `stored`; any other text reads as `pendente`.
  static InviteStatus fromString(const QString& stored);
  static QString toStored(InviteStatus status);
};

}  // namespace workspace
