#pragma once

// What the print road reads, and nothing more: the print use case holds the repositories under these types,
// so it can be driven by small fakes. Each operation reads one document once; a store error passes through
// unchanged.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "features/fichelas/domain/fichela_records.h"
#include "features/templates/domain/template_records.h"

namespace print {

class PrintTemplateDataSource {
 public:
  virtual ~PrintTemplateDataSource() = default;
  // The version, or none when no such document exists.
  virtual QCoro::Task<std::optional<templates::TemplateVersion>> getTemplateVersion(QString templateId,
                                                                                    QString versionId) = 0;
};

class PrintFichelaDataSource {
 public:
  virtual ~PrintFichelaDataSource() = default;
  // The fichela, or none when no such document exists; soft-deleted fichelas are returned too.
  virtual QCoro::Task<std::optional<fichelas::LabelFichela>> getFichela(QString fichelaId) = 0;
  // The version, or none when no such document exists.
  virtual QCoro::Task<std::optional<fichelas::FichelaVersion>> getFichelaVersion(QString fichelaId,
                                                                                 QString versionId) = 0;
};

}  // namespace print
