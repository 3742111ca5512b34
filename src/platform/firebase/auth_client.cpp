#include "platform/firebase/auth_client.h"

#include <map>

#include <QMetaObject>
#include <QRegularExpression>

namespace firebaseauth {

bool isWellFormedEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
  // NUL and lone surrogates cannot be stored or sent as they are: such an address is refused, never altered.
  return email.size() <= 320 && !email.contains(QChar(0)) && email.isValidUtf16() &&
         pattern.match(email).hasMatch();
}

AuthError::AuthError(QString code, std::optional<QString> message)
    : code_(std::move(code)), message_(std::move(message)) {
  what_ = code_.toStdString();
  if (message_) what_ += ": " + message_->toStdString();
}

struct AuthStateListeners::Hub {
  struct Entry {
    AuthStateListener fn;
    bool active = true;
  };
  // Deliveries are posted to this object: posted events of one thread run in order, and they are dropped
  // when the hub goes away with its client.
  QObject context;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::shared_ptr<Entry>> entries;

  void post(const std::shared_ptr<Entry>& entry, const AuthState& state) {
    std::weak_ptr<Entry> weak = entry;
    QMetaObject::invokeMethod(
        &context,
        [weak, state] {
          if (auto e = weak.lock(); e && e->active) e->fn(state);
        },
        Qt::QueuedConnection);
  }
};

AuthStateListeners::AuthStateListeners() : hub_(std::make_shared<Hub>()) {}
AuthStateListeners::~AuthStateListeners() = default;

AuthStateRegistration AuthStateListeners::add(AuthStateListener listener, const AuthState& current) {
  auto entry = std::make_shared<Hub::Entry>();
  entry->fn = std::move(listener);
  const std::uint64_t id = hub_->next++;
  hub_->entries.emplace(id, entry);
  hub_->post(entry, current);
  std::weak_ptr<Hub> weakHub = hub_;
  return AuthStateRegistration([weakHub, id, entry] {
    entry->active = false;
    if (auto hub = weakHub.lock()) hub->entries.erase(id);
  });
}

void AuthStateListeners::publish(const AuthState& state) {
  for (const auto& [id, entry] : hub_->entries) hub_->post(entry, state);
}

}  // namespace firebaseauth
