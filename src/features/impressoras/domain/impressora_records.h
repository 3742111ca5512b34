#pragma once

#include <stdexcept>

#include <QList>
#include <QString>

#include "platform/firebase/snapshot.h"
#include "services/usb/usb_identifier.h"

namespace impressoras {

// A registered printer, read from a document of "impressoras". Documents are written once and never changed.
struct LabelImpressora {
  QString id;
  QString nome;
  QString modelo;
  QString usbIdentifier;  // "usb_identifier" as stored
  // The document could not be read as a printer: only the id and the keys that hold texts are kept.
  bool unreadable = false;

  // Requires data with "workspace_id", "nome", "modelo" and "usb_identifier" as texts ("workspace_id"
  // checked, not kept) and "criado_em" absent, null or a timestamp; throws firestore::TypeError otherwise.
  static LabelImpressora fromFirestore(const firestore::DocumentSnapshot& doc);
  // The printer as the list shows it: read, or else marked unreadable. Never throws for the document's data.
  static LabelImpressora fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const LabelImpressora&, const LabelImpressora&) = default;
};

// A printer as the lists show it: online while a connected device carries its identifier.
struct ImpressoraListItem {
  LabelImpressora impressora;
  bool isOnline = false;

  friend bool operator==(const ImpressoraListItem&, const ImpressoraListItem&) = default;
};

// What the creation dialog gives: name and model trimmed, the identifier as entered or picked.
struct CreateImpressoraRequest {
  QString nome;
  QString modelo;
  QString usbIdentifier;

  friend bool operator==(const CreateImpressoraRequest&, const CreateImpressoraRequest&) = default;
};

// A printer that cannot be created; carries the sentence the creation action shows.
class ImpressoraException : public std::runtime_error {
 public:
  explicit ImpressoraException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// One item per printer, in the printers' order; a stored identifier that does not normalise is never online.
QList<ImpressoraListItem> buildImpressoraListItems(const QList<LabelImpressora>& impressoras,
                                                   const usb::UsbDeviceList& connectedDevices);

}  // namespace impressoras
