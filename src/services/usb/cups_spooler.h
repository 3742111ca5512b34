#pragma once

#ifndef _WIN32

// The Linux spooler road: find the CUPS queue of a USB printer and send one raw job through it. libcups
// is opened at run time by file name; only its headers are used at build time. The server is the one
// CUPS_SERVER (or the client configuration) names unless a server is given.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include <cups/cups.h>

#include "services/usb/cups_settings.h"
#include "services/usb/sysfs_usb.h"

namespace usb {

struct CupsApi {
  decltype(&cupsSetServer) setServer;
  decltype(&cupsServer) server;
  decltype(&ippPort) port;
  decltype(&cupsEncryption) encryption;
  decltype(&httpConnect2) connect;
  decltype(&httpSetTimeout) setTimeout;
  decltype(&httpClose) close;
  decltype(&ippNewRequest) newRequest;
  decltype(&ippAddStrings) addStrings;
  decltype(&cupsDoRequest) doRequest;
  decltype(&ippFirstAttribute) firstAttribute;
  decltype(&ippNextAttribute) nextAttribute;
  decltype(&ippGetName) getName;
  decltype(&ippGetGroupTag) getGroupTag;
  decltype(&ippGetString) getString;
  decltype(&ippDelete) deleteIpp;
  decltype(&cupsCreateJob) createJob;
  decltype(&cupsStartDocument) startDocument;
  decltype(&cupsWriteRequestData) writeRequestData;
  decltype(&cupsFinishDocument) finishDocument;
  decltype(&cupsCancelJob2) cancelJob;
  decltype(&cupsLastError) lastError;
};

// Opens "libcups.so.2" and binds every function; none when it cannot. The library is unloaded when the
// last copy of the table goes.
std::shared_ptr<const CupsApi> loadCups(const std::vector<std::string>& fileNames = {"libcups.so.2"});

// libcups once for the whole process (retried while it cannot be loaded). It must never be unloaded:
// it keeps per-thread data whose destructors run in its own code when a worker thread ends.
std::shared_ptr<const CupsApi> processCups();

// Loads libcups once, under a lock; a failed load keeps nothing, so a later call tries again.
class CupsBinding {
 public:
  using Loader = std::function<std::shared_ptr<const CupsApi>()>;
  explicit CupsBinding(Loader loader = &processCups) : loader_(std::move(loader)) {}
  std::shared_ptr<const CupsApi> get();  // none when libcups cannot be loaded

 private:
  Loader loader_;
  std::mutex mutex_;
  std::shared_ptr<const CupsApi> api_;
};

struct CupsQueue {
  QString name;
  QString deviceUri;
};

// The queues of the server with their device addresses; empty when the server cannot be asked.
QList<CupsQueue> listCupsQueues(const CupsApi& api, const QString& server);

// A "usb://make/model?serial=…" address belongs to the device when the serials match, or, when either
// has no serial, when make and model match its manufacturer and product strings (ignoring case).
bool cupsDeviceUriMatches(const QString& deviceUri, const SysfsUsbDevice& device);

// The first queue that belongs to a present device with these ids, or none. Never fails.
std::optional<QString> findCupsQueueByVidPid(const CupsApi& api, const CupsSettings& settings,
                                             std::uint16_t vendorId, std::uint16_t productId);

// Sends `payload` as one raw job "marvilo". On failure cancels the job, closes the connection and throws
// PrinterException with the spooler road's sentence for the same step. Synchronous.
void printRawViaCups(const CupsApi& api, const QString& server, const QString& queueName,
                     const QByteArray& payload);

}  // namespace usb

#endif  // _WIN32
