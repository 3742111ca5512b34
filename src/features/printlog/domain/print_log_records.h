#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

#include "platform/firebase/snapshot.h"

namespace printlog {

// The outcome of one print attempt, stored under "status". A value class rather than a bare enum so that
// the stored text and the parse from text travel with it.
class PrintLogStatus {
 public:
  enum Value { sucesso, falha };

  constexpr PrintLogStatus(Value value) : value_(value) {}  // NOLINT: converts from the enumerators
  constexpr operator Value() const { return value_; }       // NOLINT: usable in switch and ==

  // "sucesso" / "falha".
  QString storedValue() const;
  // The value whose stored text equals `text` exactly (case-sensitive); any other text is `falha`.
  static PrintLogStatus fromString(const QString& text);

 private:
  Value value_;
};

// One attempt as the print use case writes it. `motivoFalha` and `reimpressaoDe` that are none or empty are
// not stored.
struct PrintLogEntry {
  QString workspaceId;
  QString fichelaId;
  QString fichelaVersionId;
  QString templateId;
  QString templateVersionId;
  QString impressoraId;
  std::int64_t quantidade = 0;
  PrintLogStatus status = PrintLogStatus::falha;
  QString userId;
  std::optional<QString> motivoFalha;
  std::optional<QString> reimpressaoDe;  // id of the first print of a reprint chain

  friend bool operator==(const PrintLogEntry&, const PrintLogEntry&) = default;
};

// One document of "print_log" as read.
struct PrintLogRecord {
  QString id;
  QString workspaceId;
  QString userId;
  QDateTime timestamp;  // server time of the write, local
  QString fichelaId;
  QString fichelaVersionId;
  QString templateId;
  QString templateVersionId;
  QString impressoraId;
  std::int64_t quantidade = 0;
  PrintLogStatus status = PrintLogStatus::falha;
  std::optional<QString> motivoFalha;
  std::optional<QString> reimpressaoDe;
  // The document could not be read as an entry: only the id and the keys that hold what they should are
  // kept (no time when "timestamp" is not one). Such an entry cannot be reprinted.
  bool unreadable = false;

  // Requires data; the id texts and "status" as strings, "timestamp" as a timestamp (years 1 to 9999) and
  // "quantidade" as a number (a fraction is cut toward zero). "motivo_falha" and "reimpressao_de" are a
  // string or none. Throws firestore::TypeError otherwise. A status other than the two stored texts reads as
  // `falha`.
  static PrintLogRecord fromFirestore(const firestore::DocumentSnapshot& doc);
  // The entry as the log lists it: read, or else marked unreadable. Never throws for the document's data.
  static PrintLogRecord fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const PrintLogRecord&, const PrintLogRecord&) = default;
};

}  // namespace printlog
