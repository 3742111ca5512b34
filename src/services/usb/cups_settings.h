#pragma once

#include <QString>

#include "services/usb/sysfs_usb.h"

namespace usb {

// Where the Linux spooler road looks: the sysfs device tree and the CUPS server.
struct CupsSettings {
  QString sysfsRoot = QString::fromLatin1(kDefaultSysfsUsbRoot);
  QString server;  // empty: CUPS_SERVER or the client default
};

}  // namespace usb
