#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of the code that talks HTTP: it records each request and
// answers with `handler`'s response when there is a handler, else with `response` (keeps silent while there
// is neither), or holds the answers until release() while held.
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace testsupport {

class LoopbackHttpServer {
 public:
  struct Request {
    QByteArray head;
    QByteArray body;
    QByteArray requestLine() const;
    // The value of the first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
  };

  LoopbackHttpServer();

  // "http://127.0.0.1:<port>"
  QString base() const;
  QUrl url(const QString& pathAndQuery) const;

  // A whole response that closes the connection.
  static QByteArray httpResponse(int status, const QByteArray& reason, const QByteArray& contentType,
                                 const QByteArray& body);
  // Answers every later request with this PNG (or other `contentType`) body.
  void answer(int status, const QByteArray& body, const QByteArray& contentType = "image/png");
  // Leaves every later request unanswered.
  void stall() { response.reset(); }
  // Answers the requests held so far and stops holding.
  void release();

  std::optional<QByteArray> response;
  // The whole response to one request (see httpResponse); an empty one leaves the request unanswered.
  std::function<QByteArray(const Request&)> handler;
  bool held = false;
  std::vector<Request> requests;

 private:
  void reply(QTcpSocket* socket, const Request& request);

  QTcpServer server_;
  std::vector<std::pair<QTcpSocket*, Request>> waiting_;
};

}  // namespace testsupport
