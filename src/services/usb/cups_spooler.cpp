/*
 * Finds the CUPS queue of a USB printer and sends raw jobs through it, calling libcups through a
 * table of functions. loadCups fills that table, while processCups and CupsBinding keep it for
 * later callers. The lookup joins two lists, the sysfs devices with the wanted ids and the queues
 * of the server, by comparing each queue's device address with the device's strings. Printing
 * opens a connection of its own and creates, starts, writes and finishes one job on it. A failed
 * lookup ends as no queue, a failed print as PrinterException.
 */
#include "services/usb/cups_spooler.h"

#ifndef _WIN32

#include <sys/socket.h>

#include <QUrl>

#include "platform/native/native_library.h"
#include "platform/text/text.h"
#include "services/usb/print_payload.h"
#include "services/usb/printer_exception.h"

namespace usb {

namespace {

// Connection and request bound: a lookup that takes longer counts as "no queue".
constexpr int kCupsTimeoutMs = 8000;

// Library and table share one allocation, so whoever holds the table also keeps the code its
// pointers lead to.
struct LoadedCups {
  native::NativeLibrary library;
  CupsApi api{};
};

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// libcups keeps its server per thread; set it on the calling thread before every connection.
http_t* connectTo(const CupsApi& api, const QString& server) {
  const QByteArray name = server.toUtf8();
  // A null name puts libcups back on its own default, which also clears a server set earlier on
  // this thread. The connection below then reads the outcome back through `api.server()`.
  api.setServer(server.isEmpty() ? nullptr : name.constData());
  http_t* http =
      api.connect(api.server(), api.port(), nullptr, AF_UNSPEC, api.encryption(), 1, kCupsTimeoutMs, nullptr);
  // This call counts in seconds where the connection counts in milliseconds: 8000 becomes 8.0.
  if (http) api.setTimeout(http, kCupsTimeoutMs / 1000.0, nullptr, nullptr);
  return http;
}

// Two blank texts compare equal, so a caller must rule out blanks first, as cupsDeviceUriMatches
// does for make and model.
bool sameText(const QString& a, const QString& b) {
  return text::trim(a).compare(text::trim(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::shared_ptr<const CupsApi> loadCups(const std::vector<std::string>& fileNames) {
  auto loaded = std::make_shared<LoadedCups>();
  auto& lib = loaded->library;
  if (!lib.open(fileNames)) return nullptr;
  auto& api = loaded->api;
  // The chain stops at the first missing function. A half-filled table is never handed out: it
  // goes away together with the library.
  const bool ok = lib.bind(api.setServer, "cupsSetServer") && lib.bind(api.server, "cupsServer") &&
                  lib.bind(api.port, "ippPort") && lib.bind(api.encryption, "cupsEncryption") &&
                  lib.bind(api.connect, "httpConnect2") && lib.bind(api.setTimeout, "httpSetTimeout") &&
                  lib.bind(api.close, "httpClose") && lib.bind(api.newRequest, "ippNewRequest") &&
                  lib.bind(api.addStrings, "ippAddStrings") && lib.bind(api.doRequest, "cupsDoRequest") &&
                  lib.bind(api.firstAttribute, "ippFirstAttribute") &&
                  lib.bind(api.nextAttribute, "ippNextAttribute") && lib.bind(api.getName, "ippGetName") &&
                  lib.bind(api.getGroupTag, "ippGetGroupTag") && lib.bind(api.getString, "ippGetString") &&
                  lib.bind(api.deleteIpp, "ippDelete") && lib.bind(api.createJob, "cupsCreateJob") &&
                  lib.bind(api.startDocument, "cupsStartDocument") &&
                  lib.bind(api.writeRequestData, "cupsWriteRequestData") &&
                  lib.bind(api.finishDocument, "cupsFinishDocument") &&
                  lib.bind(api.cancelJob, "cupsCancelJob2") && lib.bind(api.lastError, "cupsLastError");
  if (!ok) return nullptr;
  // Points at the table but shares ownership of the whole LoadedCups, so the library stays open
  // until the last copy is gone.
  return std::shared_ptr<const CupsApi>(loaded, &loaded->api);
}

std::shared_ptr<const CupsApi> processCups() {
  static std::mutex mutex;
  // Never destroyed, so libcups is not unloaded at exit while worker threads may still end.
  static auto* api = new std::shared_ptr<const CupsApi>();
  // Held across the load, so a second thread waits and finds the table instead of loading again.
  std::lock_guard lock(mutex);
  if (!*api) *api = loadCups();
  return *api;
}

std::shared_ptr<const CupsApi> CupsBinding::get() {
  std::lock_guard lock(mutex_);
  // The loader runs with the mutex held, so it must not call get() on the same binding.
  if (!api_) api_ = loader_();
  return api_;
}

QList<CupsQueue> listCupsQueues(const CupsApi& api, const QString& server) {
  QList<CupsQueue> queues;
  http_t* http = connectTo(api, server);
  if (!http) return queues;
  ipp_t* request = api.newRequest(IPP_OP_CUPS_GET_PRINTERS);
  // The count 2 in the call below must match the length of this array.
  static const char* const kAttributes[] = {"printer-name", "device-uri"};
  api.addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                 kAttributes);
  ipp_t* response = api.doRequest(http, request, "/");  // frees the request
  if (response) {
    CupsQueue current;
    // Closes the queue being collected and starts a blank one. An entry without a name is dropped,
    // so calling it several times in a row adds nothing.
    auto flush = [&] {
      if (!current.name.isEmpty()) queues.append(current);
      current = CupsQueue{};
    };
    // The response is one flat list in which separators divide the printers. Name A, address X,
    // separator, name B, address Y gives two queues: A is added at the separator, B by the flush
    // after the loop. Within a printer the order of the two attributes does not matter.
    for (ipp_attribute_t* a = api.firstAttribute(response); a; a = api.nextAttribute(response)) {
      const char* name = api.getName(a);
      // A separator has no name, and attributes of other groups, such as the operation group, do
      // not describe a printer. Either one ends the current queue.
      if (!name || api.getGroupTag(a) != IPP_TAG_PRINTER) {
        flush();
        continue;
      }
      const QByteArray key(name);
      const char* value = api.getString(a, 0, nullptr);
      if (key == "printer-name") current.name = QString::fromUtf8(value ? value : "");
      if (key == "device-uri") current.deviceUri = QString::fromUtf8(value ? value : "");
    }
    // The last printer need not be followed by a separator.
    flush();
    // The response belongs to the caller, unlike the request.
    api.deleteIpp(response);
  }
  api.close(http);
  return queues;
}

bool cupsDeviceUriMatches(const QString& deviceUri, const SysfsUsbDevice& device) {
  const QString prefix = QStringLiteral("usb://");
  if (!deviceUri.startsWith(prefix, Qt::CaseInsensitive)) return false;
  const QString rest = deviceUri.mid(prefix.size());
  const qsizetype q = rest.indexOf(QLatin1Char('?'));
  const QString path = q < 0 ? rest : rest.left(q);
  const QString query = q < 0 ? QString() : rest.mid(q + 1);
  const qsizetype slash = path.indexOf(QLatin1Char('/'));
  const auto decode = [](const QString& s) { return QUrl::fromPercentEncoding(s.toUtf8()); };
  const QString make = decode(slash < 0 ? path : path.left(slash));
  const QString model = decode(slash < 0 ? QString() : path.mid(slash + 1));
  QString serial;
  for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // The key must be exactly "serial"; if it is repeated, the last one counts.
    if (eq > 0 && pair.left(eq) == QStringLiteral("serial")) serial = text::trim(decode(pair.mid(eq + 1)));
  }
  // With both serials known they decide alone, so two printers of the same model are told apart
  // even though make and model agree.
  if (!serial.isEmpty() && !device.serial.isEmpty()) return sameText(serial, device.serial);
  return !make.isEmpty() && !model.isEmpty() && sameText(make, device.manufacturer) &&
         sameText(model, device.product);
}

std::optional<QString> findCupsQueueByVidPid(const CupsApi& api, const CupsSettings& settings,
                                             std::uint16_t vendorId, std::uint16_t productId) {
  try {
    QList<SysfsUsbDevice> candidates;
    for (const auto& d : listSysfsUsbDevices(settings.sysfsRoot)) {
      if (d.vendorId == vendorId && d.productId == productId) candidates.append(d);
    }
    // Without a matching device the server is not contacted at all.
    if (candidates.isEmpty()) return std::nullopt;
    const QList<CupsQueue> queues = listCupsQueues(api, settings.server);
    // Devices form the outer loop, so with several matches the earliest device in the sysfs list
    // decides, then the order of the queues.
    for (const auto& device : candidates) {
      for (const auto& queue : queues) {
        if (cupsDeviceUriMatches(queue.deviceUri, device)) return queue.name;
      }
    }
  } catch (...) {
  }
  // Reached when nothing matched and also when a step above threw.
  return std::nullopt;
}

void printRawViaCups(const CupsApi& api, const QString& server, const QString& queueName,
                     const QByteArray& payload) {
  const auto openFailed = [&](int code) {
    return QStringLiteral("Não foi possível abrir a fila Windows ") + quoted(queueName) +
           QStringLiteral(" (erro ") + QString::number(code) + QStringLiteral(").");
  };
  const auto callFailed = [&](const char* call, int code) {
    return QString::fromLatin1(call) + QStringLiteral(" falhou na fila ") + quoted(queueName) +
           QStringLiteral(" (erro ") + QString::number(code) + QStringLiteral(").");
  };
  // Refused before any connection is made. A payload of exactly the limit still passes.
  if (static_cast<std::uint64_t>(payload.size()) > kMaxSpoolerJobBytes) {
    throw PrinterException(QStringLiteral("Trabalho de ") + QString::number(payload.size()) +
                           QStringLiteral(" bytes grande demais para a fila ") + quoted(queueName) +
                           QStringLiteral(" (limite de ") + QString::number(kMaxSpoolerJobBytes) +
                           QStringLiteral(" bytes)."));
  }
  const QByteArray name = queueName.toUtf8();
  // A server that cannot be reached reports what libcups reports for it: service unavailable.
  http_t* http = connectTo(api, server);
  if (!http) throw PrinterException(openFailed(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE));

  // Each code is read right after the failing call, before a closing call can overwrite it.
  QString failure;
  const int jobId = api.createJob(http, name.constData(), "marvilo", 0, nullptr);
  // Zero means that no job was created, so there is nothing to cancel on this path.
  if (jobId == 0) {
    const int code = api.lastError();
    failure = openFailed(code);
  } else {
    // The raw format asks CUPS to pass the bytes on without converting them, and the final 1 marks
    // this as the job's last document. HTTP "continue" is the go-ahead to send data.
    if (api.startDocument(http, name.constData(), jobId, "marvilo", CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      const int code = api.lastError();
      failure = callFailed("StartDocPrinter", code);
    } else {
      const bool written = api.writeRequestData(http, payload.constData(),
                                                static_cast<size_t>(payload.size())) == HTTP_STATUS_CONTINUE;
      int code = written ? 0 : api.lastError();
      // Finishing reads the server's answer; it is the point where the job is accepted or refused.
      const ipp_status_t finished = api.finishDocument(http, name.constData());
      // A failed write is reported ahead of the finishing status, although finishing is called in
      // both cases to end the request. Statuses up to IPP_STATUS_OK_EVENTS_COMPLETE are successes,
      // some of them with remarks; higher ones are refusals.
      if (!written) {
        failure = callFailed("WritePrinter", code);
      } else if (finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        code = api.lastError();
        failure = QStringLiteral("A fila ") + quoted(queueName) +
                  QStringLiteral(" recusou o trabalho (erro ") + QString::number(code) + QStringLiteral(").");
      }
    }
    // The failure text is already built, so the outcome of cancelling cannot change what is
    // reported.
    if (!failure.isEmpty()) api.cancelJob(http, name.constData(), jobId, 0);
  }
  api.close(http);
  if (!failure.isEmpty()) throw PrinterException(failure);
}

}  // namespace usb

#endif  // _WIN32
