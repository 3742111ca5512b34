#include "features/impressoras/domain/impressora_records.h"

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

QList<ImpressoraListItem> buildImpressoraListItems(const QList<LabelImpressora>& impressoras,
                                                   const usb::UsbDeviceList& connectedDevices) {
  QList<ImpressoraListItem> items;
  items.reserve(impressoras.size());
  for (const LabelImpressora& impressora : impressoras)
    items.append(
        ImpressoraListItem{impressora, usb::isPrinterOnline(impressora.usbIdentifier, connectedDevices)});
  return items;
}

}  // namespace impressoras
