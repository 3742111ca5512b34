#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "features/fichelas/domain/valores_map.h"
#include "platform/firebase/snapshot.h"

namespace fichelas {

// A fichela document of "fichelas".
struct LabelFichela {
  QString id;
  QString nome;
  QString templateId;
  QString versaoAtual;  // id of the current version document
  std::int64_t numeroVersaoAtual = 1;
  QStringList tags;  // normalised on reading
  bool deletado = false;
  // The document could not be read as a fichela: only the id and the keys that hold texts are kept.
  bool unreadable = false;

  // Requires "workspace_id" (checked, not kept), "nome", "template_id" and "versao_atual". Throws
  // firestore::TypeError for a missing required key, a value of another type or a missing document.
  static LabelFichela fromFirestore(const firestore::DocumentSnapshot& doc);
  // The fichela as a list shows it: read, or else marked unreadable. Never throws for the document's data.
  static LabelFichela fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const LabelFichela&, const LabelFichela&) = default;
};

// One immutable version of a fichela (a document of "fichelas/{id}/versions").
struct FichelaVersion {
  QString id;
  QString templateVersionId;  // the template version this version prints with, pinned
  ValoresMap valores;
  std::int64_t numeroVersao = 1;
  std::optional<QDateTime> criadoEm;  // local time
  // The document could not be read as a version: only the id and the number (when it is whole) are kept.
  bool unreadable = false;

  // Requires "template_version_id". Every stored value reads as its text form; "numero_versao" may be any
  // number (a floating-point one is cut toward zero; NaN and infinity fail the parse); "criado_em" is a time
  // within the years 1 to 9999 or none. Throws firestore::TypeError like LabelFichela.
  static FichelaVersion fromFirestore(const firestore::DocumentSnapshot& doc);
  // The version as the history shows it: read, or else marked unreadable.
  static FichelaVersion fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const FichelaVersion&, const FichelaVersion&) = default;
};

// A fichela as the fichela screens show it. The live list fills `fichela` alone.
struct FichelaListItem {
  LabelFichela fichela;
  std::optional<FichelaVersion> currentVersion;
  std::optional<QString> templateName;
  std::optional<std::int64_t> templateVersionNumber;

  friend bool operator==(const FichelaListItem&, const FichelaListItem&) = default;
};

}  // namespace fichelas
