#pragma once

// How the print road reads a printer; the printer repository serves it.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "features/impressoras/domain/impressora_records.h"

namespace print {

class PrintImpressoraDataSource {
 public:
  virtual ~PrintImpressoraDataSource() = default;
  // The printer, or none when no such document exists. A store error passes through unchanged.
  virtual QCoro::Task<std::optional<impressoras::LabelImpressora>> getImpressora(QString id) = 0;
};

}  // namespace print
