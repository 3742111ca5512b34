#pragma once

// A TCP relay on 127.0.0.1 between a client and a server, which a test can cut (every connection closed and
// new ones refused, as when the network goes away) and restore on the same port, or stall (connections stay
// open and nothing is passed on, as when the server stops answering) and resume.
#include <memory>
#include <vector>

#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace testsupport {

class TcpProxy {
 public:
  // `target`: "host:port" of the server.
  explicit TcpProxy(const QString& target);
  ~TcpProxy();

  QString address() const;  // "127.0.0.1:port"
  void cut();
  void restore();
  void stall();
  void resume();
  int connectionsMade() const { return connections_; }

 private:
  struct Pair {
    QTcpSocket* client = nullptr;
    QTcpSocket* server = nullptr;
  };
  void accept();
  void relay(QTcpSocket* from, QTcpSocket* to) const;

  QString targetHost_;
  quint16 targetPort_ = 0;
  quint16 port_ = 0;
  QTcpServer listener_;
  std::vector<std::shared_ptr<Pair>> pairs_;
  int connections_ = 0;
  bool stalled_ = false;
};

}  // namespace testsupport
