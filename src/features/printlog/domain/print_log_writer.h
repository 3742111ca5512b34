#pragma once

#include <QCoroTask>

#include "features/printlog/domain/print_log_records.h"

namespace printlog {

// How the print use case records an attempt: completes once the entry is stored, fails with the storage
// error otherwise.
class PrintLogWriter {
 public:
  virtual ~PrintLogWriter() = default;
  virtual QCoro::Task<void> record(PrintLogEntry entry) = 0;
};

}  // namespace printlog
