#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/template_variable.h"
#include "platform/firebase/snapshot.h"

namespace templates {

// One immutable version of a template (a document of "templates/{id}/versions").
struct TemplateVersion {
  QString id;
  QString zplRaw;  // exactly as typed, never trimmed
  TemplateVariables variaveis;
  LabelDimensions dimensions;
  std::int64_t numeroVersao = 1;
  std::optional<QDateTime> criadoEm;  // local time; none when the document holds none
  // The document could not be read as a version: only the id and the number (when it is whole) are kept.
  bool unreadable = false;

  // Requires "zpl_raw", "numero_versao" (whole number) and "criado_por" (text, checked and not kept);
  // "criado_em" is a time within the years 1 to 9999 or none.
  // Throws firestore::TypeError for a missing required key, a value of another type or a missing document.
  static TemplateVersion fromFirestore(const firestore::DocumentSnapshot& doc);
  // The version as a list shows it: read, or else marked unreadable. Never throws for the document's data.
  static TemplateVersion fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const TemplateVersion&, const TemplateVersion&) = default;
};

// A template document of "templates".
struct LabelTemplate {
  QString id;
  QString workspaceId;
  QString nome;
  QString versaoAtual;  // id of the current version document
  std::int64_t numeroVersaoAtual = 1;
  bool deletado = false;
  // The document could not be read as a template: only the id and the keys that hold texts are kept.
  bool unreadable = false;

  // Requires "workspace_id", "nome" and "versao_atual". Throws firestore::TypeError like TemplateVersion.
  static LabelTemplate fromFirestore(const firestore::DocumentSnapshot& doc);
  // The template as a list shows it: read, or else marked unreadable. Never throws for the document's data.
  static LabelTemplate fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const LabelTemplate&, const LabelTemplate&) = default;
};

// A template as the lists show it. (`template` is a C++ keyword, hence the underscore.)
struct TemplateListItem {
  LabelTemplate template_;
  std::optional<TemplateVersion> currentVersion;  // none when the current version document is missing
  // The current version exists but cannot be read (currentVersion is then none): the template can still be
  // opened and a clean version saved over it.
  bool currentVersionUnreadable = false;

  friend bool operator==(const TemplateListItem&, const TemplateListItem&) = default;
};

}  // namespace templates
