#pragma once

#include <QString>
#include <QStringList>

namespace fichelas {

// What the creation dialog gives back: the name trimmed and not empty, the template chosen, the tags
// normalised.
struct CreateFichelaRequest {
  QString nome;
  QString templateId;
  QStringList tags;

  friend bool operator==(const CreateFichelaRequest&, const CreateFichelaRequest&) = default;
};

}  // namespace fichelas
