/*
 * Converts stored documents into printer records and pairs them with their online state. A strict
 * parser serves callers that need a valid printer; a tolerant one wraps it for lists, so one bad
 * document cannot fail the whole list.
 */
#include "features/impressoras/domain/impressora_records.h"

#include "platform/firebase/partial_read.h"

namespace impressoras {

LabelImpressora LabelImpressora::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = doc.requireData();
  LabelImpressora p;
  p.id = doc.id;
  (void)data.requireString("workspace_id");
  p.nome = data.requireString("nome");
  p.modelo = data.requireString("modelo");
  p.usbIdentifier = data.requireString("usb_identifier");
  (void)data.optionalTimestamp("criado_em");
  return p;
}

LabelImpressora LabelImpressora::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    // Starts from a fresh record because the strict parse threw before returning one. With "nome"
    // as "Caixa" and a number under "usb_identifier", the result keeps "Caixa", has an empty
    // identifier and is marked unreadable.
    LabelImpressora p;
    p.id = doc.id;
    p.nome = firestore::textOrEmpty(doc.data, QStringLiteral("nome"));
    p.modelo = firestore::textOrEmpty(doc.data, QStringLiteral("modelo"));
    p.usbIdentifier = firestore::textOrEmpty(doc.data, QStringLiteral("usb_identifier"));
    p.unreadable = true;
    return p;
  }
}

QList<ImpressoraListItem> buildImpressoraListItems(const QList<LabelImpressora>& impressoras,
                                                   const usb::UsbDeviceList& connectedDevices) {
  QList<ImpressoraListItem> items;
  items.reserve(impressoras.size());
  // Each printer is matched independently, so two records sharing one identifier both show as
  // online when that device is connected.
  for (const LabelImpressora& impressora : impressoras)
    items.append(
        ImpressoraListItem{impressora, usb::isPrinterOnline(impressora.usbIdentifier, connectedDevices)});
  return items;
}

}  // namespace impressoras
