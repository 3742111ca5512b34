/*
 * Relays bytes between each client that connects to a local port and a connection of its own to
 * the target, driven by Qt socket signals, so an event loop must run. The stalled_ flag holds
 * bytes back for all pairs at once, and resuming pushes on what piled up. Cutting keeps port_, so
 * that restoring can listen on it again, and leaves stalled_ as it was.
 */
#include "support/tcp_proxy.h"

#include <stdexcept>

#include <QTcpSocket>

namespace testsupport {

TcpProxy::TcpProxy(const QString& target) {
  const auto colon = target.lastIndexOf(QLatin1Char(':'));
  targetHost_ = target.left(colon);
  targetPort_ = target.mid(colon + 1).toUShort();
  QObject::connect(&listener_, &QTcpServer::newConnection, [this] { accept(); });
  if (!listener_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("The proxy cannot listen.");
  port_ = listener_.serverPort();
}

TcpProxy::~TcpProxy() { cut(); }

QString TcpProxy::address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

void TcpProxy::accept() {
  while (QTcpSocket* client = listener_.nextPendingConnection()) {
    ++connections_;
    auto pair = std::make_shared<Pair>();
    pair->client = client;
    // A child of the client socket, so deleting the client deletes both; the client is also the
    // context of the connections below, which end with it.
    pair->server = new QTcpSocket(client);
    // Bytes that arrive before the server side is connected (or while stalled) wait in their socket's buffer.
    auto relay = [this](QTcpSocket* from, QTcpSocket* to) { this->relay(from, to); };
    QObject::connect(client, &QTcpSocket::readyRead, client,
                     [pair, relay] { relay(pair->client, pair->server); });
    QObject::connect(pair->server, &QTcpSocket::readyRead, client,
                     [pair, relay] { relay(pair->server, pair->client); });
    QObject::connect(pair->server, &QTcpSocket::connected, client,
                     [pair, relay] { relay(pair->client, pair->server); });
    QObject::connect(client, &QTcpSocket::disconnected, client,
                     [pair] { pair->server->disconnectFromHost(); });
    QObject::connect(pair->server, &QTcpSocket::disconnected, client,
                     [pair] { pair->client->disconnectFromHost(); });
    pair->server->connectToHost(targetHost_, targetPort_);
    pairs_.push_back(pair);
  }
}

void TcpProxy::relay(QTcpSocket* from, QTcpSocket* to) const {
  if (!stalled_ && to->state() == QAbstractSocket::ConnectedState) to->write(from->readAll());
}

void TcpProxy::stall() { stalled_ = true; }

void TcpProxy::resume() {
  stalled_ = false;
  // readyRead does not fire again for bytes already buffered, so both directions are pushed by
  // hand.
  for (auto& pair : pairs_) {
    relay(pair->client, pair->server);
    relay(pair->server, pair->client);
  }
}

void TcpProxy::cut() {
  // Closed first, so that no new client is taken in while the pairs are aborted.
  listener_.close();
  for (auto& pair : pairs_) {
    pair->server->abort();
    pair->client->abort();
    pair->client->deleteLater();
  }
  pairs_.clear();
}

void TcpProxy::restore() {
  if (!listener_.listen(QHostAddress::LocalHost, port_))
    throw std::runtime_error("The proxy cannot listen on its port again.");
}

}  // namespace testsupport
