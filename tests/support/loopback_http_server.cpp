/*
 * Accepts connections on a free local port, gathers bytes per socket until a whole request is
 * there, records it, and then either answers it or parks it in waiting_. Everything runs from Qt
 * signals, so the thread that owns the server must be running an event loop.
 */
#include "support/loopback_http_server.h"

#include <memory>

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace testsupport {

QByteArray LoopbackHttpServer::Request::requestLine() const { return head.left(head.indexOf("\r\n")); }

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const {
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    // The split leaves a carriage return at the end of each line, which trimmed() removes from the
    // value.
    if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
      return line.mid(colon + 1).trimmed();
  }
  return {};
}

LoopbackHttpServer::LoopbackHttpServer() {
  EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // One buffer per connection, kept alive by the lambda's copy of the pointer, since a request
      // may arrive in several pieces.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = buffer->left(end);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
          if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a length of 20,
        // nothing happens until 124 bytes are in.
        if (buffer->size() < end + 4 + length) return;
        requests.push_back({head, buffer->mid(end + 4, length)});
        buffer->remove(0, end + 4 + length);
        if (held) {
          waiting_.emplace_back(socket, requests.back());
        } else {
          reply(socket, requests.back());
        }
      });
    }
  });
}

QString LoopbackHttpServer::base() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const { return QUrl(base() + pathAndQuery); }

QByteArray LoopbackHttpServer::httpResponse(int status, const QByteArray& reason,
                                            const QByteArray& contentType, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackHttpServer::answer(int status, const QByteArray& body, const QByteArray& contentType) {
  response = httpResponse(status, "X", contentType, body);
}

void LoopbackHttpServer::release() {
  held = false;
  // waiting_ is emptied before the first reply. The answers are worked out now, from the handler
  // or response set at this moment and not when the requests came in.
  for (const auto& [socket, request] : std::exchange(waiting_, {})) reply(socket, request);
}

void LoopbackHttpServer::reply(QTcpSocket* socket, const Request& request) {
  const std::optional<QByteArray> answer = handler ? std::optional<QByteArray>(handler(request)) : response;
  // The socket stays open without an answer, so the client sees a stalled server, not a closed
  // connection.
  if (!answer || answer->isEmpty()) return;
  socket->write(*answer);
  // Closes only after the pending bytes are written, in line with the "Connection: close" header.
  socket->disconnectFromHost();
}

}  // namespace testsupport
