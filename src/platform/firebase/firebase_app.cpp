/*
 * Opens the application on the hosted Firebase services and holds the process-wide default
 * instance. openCloud() first has the Authentication client verify its service, then makes the
 * document store with that client as its token source, and proves the store with one read before
 * it builds the app. A service that does not work at start becomes a BackendConfigError with a
 * sentence for the user, so a half-open app is never returned. The store's maker is either one set
 * in the process or one loaded from a separate module. The default app and the default failure are
 * set apart from this, by the caller.
 */
#include "platform/firebase/firebase_app.h"

#include <coroutine>
#include <stdexcept>

#include <QCoreApplication>
#include <QLoggingCategory>

#include "platform/firebase/auth_rest_client.h"
#include "platform/firebase/backend_config.h"
#include "platform/http/qt_http_client.h"
#include "platform/native/data_module.h"

#ifndef MARVILO_FIREBASE_API_KEY
// Each of these fallbacks applies only where the build defines no value. A definition must be a
// quoted string literal, because fromBuild() puts it inside QStringLiteral.
#define MARVILO_FIREBASE_API_KEY ""
#endif
#ifndef MARVILO_FIREBASE_APP_ID
#define MARVILO_FIREBASE_APP_ID ""
#endif
#ifndef MARVILO_FIREBASE_MESSAGING_SENDER_ID
#define MARVILO_FIREBASE_MESSAGING_SENDER_ID ""
#endif
#ifndef MARVILO_FIREBASE_PROJECT_ID
#define MARVILO_FIREBASE_PROJECT_ID ""
#endif
#ifndef MARVILO_FIREBASE_AUTH_DOMAIN
#define MARVILO_FIREBASE_AUTH_DOMAIN ""
#endif
#ifndef MARVILO_FIREBASE_STORAGE_BUCKET
#define MARVILO_FIREBASE_STORAGE_BUCKET ""
#endif
#ifndef MARVILO_FIREBASE_MEASUREMENT_ID
#define MARVILO_FIREBASE_MEASUREMENT_ID ""
#endif
#ifndef MARVILO_IDENTITY_TOOLKIT_BASE
#define MARVILO_IDENTITY_TOOLKIT_BASE "https://identitytoolkit.googleapis.com"
#endif

namespace firebase {

namespace {

Q_LOGGING_CATEGORY(lcFirebaseApp, "marvilo.firebase")

std::shared_ptr<FirebaseApp>& defaultApp() {
  static std::shared_ptr<FirebaseApp> app;
  return app;
}

// Kept apart from the default app: setting one does not clear the other.
std::optional<QString>& defaultFailureSentence() {
  static std::optional<QString> sentence;
  return sentence;
}

// A wait for one task that gives up after a time: the task goes on, and what it gives later is dropped.
template <typename T>
struct Race {
  bool done = false;
  bool timedOut = false;
  std::optional<T> value;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;

  // Whoever comes first, the task or the timer, calls this. The waiter is taken out so that it is
  // resumed once, and it resumes from the event loop rather than inside the caller's stack.
  void finish() {
    done = true;
    if (std::coroutine_handle<> h = std::exchange(waiter, {}))
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
  struct Awaiter {
    // A plain pointer is enough: the waiting frame of within() holds the shared Race.
    Race* race;
    bool await_ready() const noexcept { return race->done; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
  };
};

template <typename T>
QCoro::Task<void> runInRace(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  try {
    T value = co_await std::move(task);
    race->value = std::move(value);
  } catch (...) {
    // Nobody awaits this coroutine, so a failure has to be carried to within() through the race.
    race->error = std::current_exception();
  }
  // After a timeout the race is already done and its waiter has been released.
  if (!race->done) race->finish();
}

// The task's value; nullopt when `limit` passed first. Rethrows the task's failure.
template <typename T>
QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, timekit::Scheduler& scheduler,
                                     std::chrono::milliseconds limit) {
  auto race = std::make_shared<Race<T>>();
  // The timer owns a share of the race and does nothing if the task has finished. A task that ends
  // just before the limit therefore still counts, even if the timer fires before the waiter
  // resumes.
  const timekit::Scheduler::TimerId timer = scheduler.schedule(limit, [race] {
    if (race->done) return;
    race->timedOut = true;
    race->finish();
  });
  // Runs at once up to its first suspension. A task that finishes within that stretch leaves
  // `done` set, and the wait below is skipped.
  runInRace(std::move(task), race);
  if (!race->done) co_await typename Race<T>::Awaiter{race.get()};
  if (!race->timedOut) scheduler.cancel(timer);
  // A failure that arrives after the limit is dropped like a late value: the timeout decides the
  // result.
  if (race->error && !race->timedOut) std::rethrow_exception(race->error);
  co_return race->timedOut ? std::optional<T>() : std::move(race->value);
}

// QUrl gives -1 when the URL names no port, and then the host stands alone.
QString hostOf(const QUrl& url) {
  return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// Whole seconds are cut, not rounded: 1500 ms reads as "1 s", while 800 ms stays "800 ms".
QString noAnswerWithin(std::chrono::milliseconds d) {
  if (d < std::chrono::seconds(1)) return QStringLiteral("sem resposta em %1 ms").arg(d.count());
  return QStringLiteral("sem resposta em %1 s")
      .arg(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// The sentence for an Authentication service that did not work at start.
QString authStartFailure(const firebaseauth::AuthError& e, const CloudSettings& settings) {
  const QString where = hostOf(settings.options.identityToolkitBase);
  // The service's own message is preferred; its code stands in when there is none.
  const QString detail = e.message().value_or(e.code());
  if (e.code() == firebaseauth::codes::invalidApiKey) {
    return QStringLiteral(
               "O Firebase Authentication recusou a chave de API configurada para o projeto \"%1\". "
               "Confira apiKey nas opções do Firebase (ou MARVILO_FIREBASE_API_KEY).")
        .arg(settings.options.projectId);
  }
  if (e.code() == firebaseauth::codes::networkRequestFailed) {
    return QStringLiteral(
               "Não foi possível conectar ao Firebase Authentication em %1 (%2). Verifique a conexão "
               "e as opções do Firebase.")
        .arg(where, detail);
  }
  return QStringLiteral(
             "O Firebase Authentication em %1 respondeu de forma inesperada (%2). Confira as opções do "
             "Firebase.")
      .arg(where, detail);
}

// Checks that the store answers: a read that the service must answer, with the document or with a refusal.
QCoro::Task<void> verifyStore(firestore::Firestore& store, const CloudSettings& settings,
                              timekit::Scheduler& scheduler, QString uid) {
  const QString where = settings.firestoreEmulatorHost.isEmpty() ? QStringLiteral("firestore.googleapis.com")
                                                                 : settings.firestoreEmulatorHost;
  // With nobody signed in a fixed id is read. The document need not exist, since a snapshot of a
  // missing one is an answer too.
  const QString id = uid.isEmpty() ? QStringLiteral("start-check") : uid;
  std::optional<QString> failure;
  try {
    const std::optional<firestore::DocumentSnapshot> answer = co_await within(
        store.collection(QStringLiteral("users")).doc(id).get(), scheduler, settings.startTimeout);
    if (!answer) failure = noAnswerWithin(settings.startTimeout);
  } catch (const firestore::FirestoreException& e) {
    // A refusal comes from the service itself: it is there.
    if (e.code() != QLatin1String(firestore::code::kPermissionDenied))
      failure = e.code() + ": " + e.message();
  }
  if (failure) {
    throw BackendConfigError(
        QStringLiteral("Não foi possível conectar ao Cloud Firestore do projeto \"%1\" em %2 "
                       "(%3). Verifique a conexão e as opções do Firebase.")
            .arg(settings.options.projectId, where, *failure));
  }
}

// Held by the app's `keepAlive_`, so the auth client lives on after the destructor body has
// released `auth_`.
struct CloudParts {
  std::shared_ptr<firebaseauth::RestAuthClient> auth;
};

}  // namespace

FirebaseOptions FirebaseOptions::fromBuild() {
  FirebaseOptions o;
  o.apiKey = QStringLiteral(MARVILO_FIREBASE_API_KEY);
  o.appId = QStringLiteral(MARVILO_FIREBASE_APP_ID);
  o.messagingSenderId = QStringLiteral(MARVILO_FIREBASE_MESSAGING_SENDER_ID);
  o.projectId = QStringLiteral(MARVILO_FIREBASE_PROJECT_ID);
  o.authDomain = QStringLiteral(MARVILO_FIREBASE_AUTH_DOMAIN);
  o.storageBucket = QStringLiteral(MARVILO_FIREBASE_STORAGE_BUCKET);
  o.measurementId = QStringLiteral(MARVILO_FIREBASE_MEASUREMENT_ID);
  o.identityToolkitBase = QUrl(QStringLiteral(MARVILO_IDENTITY_TOOLKIT_BASE));
  // Unlike the Identity Toolkit base, this one has no macro to override it at build time.
  o.secureTokenBase = QUrl(QStringLiteral("https://securetoken.googleapis.com"));
  return o;
}

FirebaseApp::~FirebaseApp() {
  // Clients first: they hold registrations into the backend objects kept alive below.
  auth_.reset();
  http_.reset();
  firestore_.reset();
}

namespace {

// A maker set here goes before the module, even when the module has already been loaded.
CloudStoreMaker& linkedCloudStoreMaker() {
  static CloudStoreMaker maker = nullptr;
  return maker;
}

// The cloud store's module beside the application's own (data/), loaded at the first cloud start and kept
// for the rest of the process. A start on the embedded backend never loads it, nor gRPC with it.
CloudStoreMaker cloudStoreMaker() {
  if (CloudStoreMaker linked = linkedCloudStoreMaker()) return linked;
  static CloudStoreMaker loaded = nullptr;
  // Only a successful load is remembered, so a start that failed here tries the module again next
  // time.
  if (loaded) return loaded;
  const QString path = native::dataModulePath(QStringLiteral("cloud"));
  using Entry = CloudStoreMaker (*)();
  QString why;
  const auto entry =
      reinterpret_cast<Entry>(native::dataModuleEntry(path, "marvilo_cloud_store_entry", &why));
  if (!entry) {
    qCWarning(lcFirebaseApp).noquote() << "the cloud store's module cannot be used:" << why;
    throw BackendConfigError(
        QStringLiteral("O módulo do Cloud Firestore (%1) não pôde ser carregado. Reinstale o aplicativo.")
            .arg(path));
  }
  loaded = entry();
  return loaded;
}

}  // namespace

void useCloudStoreMaker(CloudStoreMaker maker) { linkedCloudStoreMaker() = maker; }

namespace {
// As a coroutine it takes the settings by value into its frame, and a module that cannot be loaded
// shows up as an exception when the task is awaited.
QCoro::Task<std::shared_ptr<firestore::Firestore>> openCloudFirestore(CloudSettings settings,
                                                                      std::shared_ptr<IdTokenSource> tokens) {
  co_return cloudStoreMaker()(settings, std::move(tokens));
}
}  // namespace

CloudStoreFactory cloudFirestoreFactory() {
  return [](const CloudSettings& settings, std::shared_ptr<IdTokenSource> tokens) {
    return openCloudFirestore(settings, std::move(tokens));
  };
}

QCoro::Task<std::shared_ptr<FirebaseApp>> FirebaseApp::openCloud(CloudSettings settings,
                                                                 CloudStoreFactory makeStore) {
  // The HTTP client, the auth client and the start checks share this one scheduler, so a scheduler
  // passed in the settings governs their timing together.
  timekit::Scheduler& scheduler = settings.scheduler ? *settings.scheduler : timekit::QtScheduler::instance();
  auto network = std::make_shared<http::QtHttpClient>(scheduler);

  firebaseauth::RestAuthSettings authSettings;
  authSettings.apiKey = settings.options.apiKey;
  authSettings.projectId = settings.options.projectId;
  authSettings.identityToolkitBase = settings.options.identityToolkitBase;
  authSettings.secureTokenBase = settings.options.secureTokenBase;
  authSettings.sessionFilePath = settings.sessionFilePath;
  authSettings.clock = settings.clock;
  authSettings.scheduler = &scheduler;
  auto auth = std::make_shared<firebaseauth::RestAuthClient>(network, authSettings);

  std::optional<QString> failure;
  try {
    // Only an AuthError is turned into a sentence for the user; other exceptions pass through
    // unchanged.
    co_await auth->verifyService(settings.startTimeout);
  } catch (const firebaseauth::AuthError& e) {
    failure = authStartFailure(e, settings);
  }
  if (failure) throw BackendConfigError(*failure);

  std::shared_ptr<firestore::Firestore> store = co_await makeStore(settings, auth);
  // g++ 12 builds a conditional expression among a co_await's arguments from memory it never initialised:
  // the uid is worked out before.
  const firebaseauth::AuthState user = auth->currentUser();
  QString uid;
  if (user) uid = user->uid;
  // Must come after the auth check and currentUser(): a signed-in user's own profile is the
  // document read.
  co_await verifyStore(*store, settings, scheduler, uid);

  // Nobody else writes the profile's e-mail on the hosted project: the application does, as the owner of the
  // document, at sign-up and again at a sign-in that finds it missing.
  std::weak_ptr<firestore::Firestore> weakStore = store;
  auth->setProfileHook([weakStore](QString uid, QString email, bool signUp) -> QCoro::Task<void> {
    // Locked before the first wait: captures live in the closure, not in the coroutine's frame, so
    // what follows uses only locals and parameters.
    std::shared_ptr<firestore::Firestore> s = weakStore.lock();
    if (!s) throw std::runtime_error("the document store is closed");
    const firestore::DocumentReference ref = s->collection(QStringLiteral("users")).doc(uid);
    bool write = signUp;
    if (!write) {
      const firestore::DocumentSnapshot profile = co_await ref.get();
      const firestore::Value* stored = profile.exists ? profile.data.find(QStringLiteral("email")) : nullptr;
      // A sign-in also writes when the stored value is not a string or differs from the account's
      // e-mail; an equal value costs one read and no write.
      write = !stored || !stored->isString() || stored->asString() != email;
    }
    if (write) {
      firestore::Map data{{QStringLiteral("email"), email}};
      // Merged, so the profile's other fields stay as they are.
      co_await ref.set(std::move(data), firestore::SetOptions::mergeAll());
    }
  });

  std::shared_ptr<FirebaseApp> app(new FirebaseApp());
  // The options are moved out only now, after the factory and the checks have read them.
  app->options_ = std::move(settings.options);
  app->keepAlive_ = std::make_shared<CloudParts>(CloudParts{auth});
  app->firestore_ = std::move(store);
  app->auth_ = auth;
  app->http_ = std::move(network);
  co_return app;
}

// A null pointer takes the default away again, and hasDefault() then gives false.
void FirebaseApp::setDefault(std::shared_ptr<FirebaseApp> app) { defaultApp() = std::move(app); }

void FirebaseApp::setDefaultFailure(std::optional<QString> sentence) {
  defaultFailureSentence() = std::move(sentence);
}

std::optional<QString> FirebaseApp::defaultFailure() { return defaultFailureSentence(); }

bool FirebaseApp::hasDefault() { return defaultApp() != nullptr; }

// Throws when no default is set, so ask hasDefault() first where that can happen. The reference
// does not keep the app alive if setDefault() later replaces it.
FirebaseApp& FirebaseApp::instance() {
  if (!defaultApp()) throw std::logic_error("the default Firebase application is not initialised");
  return *defaultApp();
}

}  // namespace firebase
