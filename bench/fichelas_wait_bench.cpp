// The user's waits on the fichelas list, each from where the user starts (a click on the navigation or on a
// button, a key typed into the search field) to the frame put on screen that shows the result, in the whole
// application over the seeded files of fichelas_scale_bench (the same 200 templates). Each beside a bare Qt
// window started and ended the same way; baseline and measure run in turns, --runs=N times (at least 3);
// min / median / max of the runs' medians are printed at the end.
//
// - BackToList/N: "Fichelas" clicked in the navigation from the templates page, the list still kept;
//   until the frame with its rows. Baseline: a button that shows a QListView over the same names.
// - Save/N: "Salvar" clicked in the editing overlay of the first row; until the frame with "Nova versão
//   salva." (row_ms: until the list holds the new name; its row is under the overlay's card). Baseline: a button that renames one row of a
//   QStandardItemModel in a QListView and shows the same message in a label.
// - ColdOpen/N: "Fichelas" clicked after the list was let go (the user was elsewhere longer than it is
//   kept); the UI thread's longest stall (a 16 ms timer's worst lateness) until the whole list is on
//   screen, and how many of the fichela rows shown first moved or left the screen when the whole list came
//   (moved). Baseline: a button that builds a QListView over the names from the store's query, read on a
//   worker, as the list is.
// - SearchKeystroke/N: one more character of "caixa a" typed into the search field; until the frame with
//   the filtered rows. Baseline: a QLineEdit filtering a QSortFilterProxyModel over the names.
//
// Frames: an event filter on the window's QWindow handles each update request (and expose) itself and
// notes the time it ends, which is when the frame has been painted and flushed to the screen. Run under
// Xvfb with QT_QPA_PLATFORM=xcb for a real window (offscreen when no display is set).
//
// Sizes: --sizes=1000,10000,50000,100000 (default 10000,50000); --runs=N; --iterations=N per run.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/marvilo.h"
#include "app/router/app_router.h"
#include "app/shell/app_shell.h"
#include "event_loop.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/data/default_clients.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichela_folder_list.h"
#include "features/fichelas/presentation/fichela_row_geometry.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/templates/presentation/templates_list_screen.h"
#include "platform/cells/container.h"
#include "platform/firebase/firebase_app.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "shared/router/router.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/snackbar_host.h"
#include "support/test_support.h"

namespace {

const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("bench senha 1");
const QSize kWindow(1280, 720);
const QString kTyped = QStringLiteral("caixa a");
const QString kSaved = QStringLiteral("Nova versão salva.");

double now() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;  // ms
}

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "fichelas_wait_bench: gave up at line %d\n", line);
  std::abort();
}

using benchloop::drain;
using benchloop::waitUntil;

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---------------------------------------------------------------------------------------------------- frames

// The frames a top-level window puts on screen: each update request (and expose) is handled here, through
// the window's own handling, and the time it ends noted.
class Frames : public QObject {
 public:
  // Widgets post their update requests to the top-level widget; the platform's go to its QWindow.
  explicit Frames(QWidget* top) : top_(top), window_(top->windowHandle()) {
    top_->installEventFilter(this);
    window_->installEventFilter(this);
  }
  ~Frames() override {
    if (top_) top_->removeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
  }

  // Turns the event loop until a frame shows what `shows` asks (checked after each frame); the time (ms)
  // that frame was on screen. When the state holds and no frame comes within 500 ms (nothing to repaint),
  // the time the state was first seen.
  double waitFor(const std::function<bool()>& shows) {
    double seenAt = -1;
    const int before = count_;
    int checked = before;
    const double start = now();
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
      if (count_ != checked) {
        checked = count_;
        if (shows()) return last_;
      }
      if (seenAt < 0 && shows()) seenAt = now();
      if (seenAt >= 0 && now() - seenAt > 500) return seenAt;
      if (now() - start > 60'000) {
        std::fprintf(stderr, "no frame showed what was waited for in 60 s\n");
        if (onTimeout) onTimeout();
        fail(__LINE__);
      }
    }
  }
  // Lets pending frames out, untimed.
  void settle() {
    drain();
    const double until = now() + 30;
    while (now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((watched != window_ && watched != top_) || inside_) return false;
    if (event->type() != QEvent::UpdateRequest && event->type() != QEvent::Expose) return false;
    inside_ = true;
    QCoreApplication::sendEvent(watched, event);
    inside_ = false;
    last_ = now();
    ++count_;
    if (onFrame) onFrame();
    return true;
  }

 public:
  std::function<void()> onFrame;
  std::function<void()> onTimeout;  // says what was on screen instead

 private:
  QPointer<QWidget> top_;
  QPointer<QWindow> window_;
  bool inside_ = false;
  double last_ = 0;
  int count_ = 0;
};

// The UI thread's worst lateness of a 16 ms timer since it started.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double t = now();
      worst_ = std::max(worst_, t - last_ - 16.0);
      last_ = t;
    });
    timer_.start();
  }
  double worst() const { return std::max(worst_, now() - last_ - 16.0); }

 private:
  QTimer timer_;
  double last_ = now();
  double worst_ = 0;
};

void click(QWidget* widget, QPoint at = {}) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

// ---------------------------------------------------------------------------------------------------- data

QString dataFolder() {
  static QTemporaryDir temp;
  const QString kept = qEnvironmentVariable("MARVILO_SCALE_BENCH_DATA");
  if (kept.isEmpty()) return temp.path();
  QDir().mkpath(kept);
  return kept;
}

QString dbPathFor(int n) { return dataFolder() + QStringLiteral("/fichelas-%1.db").arg(n); }

// The seeded file of `n` fichelas, made by the scale benchmark's seeding (the same data) when missing.
void ensureSeeded(int n) {
  if (QFileInfo::exists(dbPathFor(n))) return;
  std::fprintf(stderr, "seeding %d fichelas (fichelas_scale_bench --probe=seed)...\n", n);
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MARVILO_SCALE_BENCH_DATA"), dataFolder());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.start(QStringLiteral(SCALE_BENCH), {QStringLiteral("--probe=seed"), QStringLiteral("--n=%1").arg(n)});
  child.waitForFinished(-1);
  if (child.exitCode() != 0 || !QFileInfo::exists(dbPathFor(n))) {
    std::fprintf(stderr, "seeding %d fichelas failed\n", n);
    std::exit(1);
  }
}

void openSignedIn(int n) {
  const QString path = dbPathFor(n);
  firebase::EmbeddedSettings settings;
  settings.databasePath = path;
  settings.hashLimits = firebaseauth::PasswordHashLimits::minimum();
  firebase::FirebaseApp::setDefault(testsupport::run(firebase::FirebaseApp::openEmbedded(settings)));
  const QString prefsPath = QFileInfo(path).absolutePath() + QStringLiteral("/prefs-") +
                            QFileInfo(path).completeBaseName() + QStringLiteral(".json");
  platformservices::clearRegistrations();
  auto store = std::make_shared<std::shared_ptr<prefs::PrefsStore>>();
  platformservices::registerPreferencesStore([prefsPath, store] {
    if (!*store) *store = prefs::PrefsStore::open(prefsPath);
    return *store;
  });
  (void)testsupport::run(auth::defaults::authClient()->signInWithEmailAndPassword(kEmail, kPassword));
}

// The names of the workspace's fichelas, in the list's order, read as the application reads them.
QStringList namesOf(cells::Container& container) {
  if (!waitUntil([&] {
        const auto s = container.read(fichelas::workspaceFichelasProvider);
        return s.hasValue() && !s.value().partial && !s.value().items.isEmpty();
      }))
    fail(__LINE__);
  QStringList names;
  for (const fichelas::FichelaListItem& item : container.read(fichelas::workspaceFichelasProvider).value().items)
    names << item.fichela.nome;
  return names;
}

// ---------------------------------------------------------------------------------------------------- the app

// The whole application in a window, signed in on the seeded file; `keepAlive` is how long an unwatched live
// list is kept.
struct App {
  explicit App(std::chrono::milliseconds keepAlive = cells::Container::kDefaultKeepAlive) {
    window.resize(kWindow);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new Marvilo(std::make_unique<cells::Container>(nullptr, keepAlive));
    layout->addWidget(root);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) fail(__LINE__);
    frames = std::make_unique<Frames>(&window);
    router = root->container().read(approuter::routerProvider).get();
    if (!waitUntil([&] { return router->location() == QStringLiteral("/fichelas") && whole(); })) fail(__LINE__);
    frames->settle();
  }
  ~App() {
    frames.reset();
    delete root;
    drain();
    QThreadPool::globalInstance()->waitForDone();
    drain();
  }

  fichelas::FichelasScreen* screen() const {
    const auto screens = window.findChildren<fichelas::FichelasScreen*>();
    return screens.size() == 1 && screens.first()->isVisible() ? screens.first() : nullptr;
  }
  // The list shows rows.
  bool rowsShown() const {
    fichelas::FichelasScreen* s = screen();
    return s && !s->isLoadingShown() && s->folderList()->isVisible() && s->folderList()->rows()->rowCount() > 0;
  }
  bool whole() const { return rowsShown() && !screen()->isPartial(); }
  bool templatesShown() const {
    const auto screens = window.findChildren<templates::TemplatesListScreen*>();
    return screens.size() == 1 && screens.first()->isVisible() && !screens.first()->cards().isEmpty() &&
           !screen();
  }
  QWidget* navLink(const QString& label) const {
    for (shell::NavLink* link : window.findChildren<shell::NavLink*>())
      if (link->labelText() == label) return link;
    fail(__LINE__);
  }
  void toTemplates() {
    click(navLink(QStringLiteral("Templates")));
    if (!waitUntil([&] { return templatesShown(); })) fail(__LINE__);
    frames->settle();
  }

  QWidget window;
  Marvilo* root;
  router::Router* router;
  std::unique_ptr<Frames> frames;
};

// The bare window the baselines use: a button and, above it, what it shows.
struct Bare {
  Bare() {
    window.resize(kWindow);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    button = new QPushButton(QStringLiteral("Fichelas"));
    layout->addWidget(button);
    stack = new QStackedWidget;
    layout->addWidget(stack, 1);
    message = new QLabel;
    layout->addWidget(message);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) fail(__LINE__);
    frames = std::make_unique<Frames>(&window);
    frames->settle();
  }
  ~Bare() { frames.reset(); }
  QWidget window;
  QPushButton* button;
  QStackedWidget* stack;
  QLabel* message;
  std::unique_ptr<Frames> frames;
};

QListView* listView(QAbstractItemModel* model) {
  auto* view = new QListView;
  view->setUniformItemSizes(true);
  view->setModel(model);
  return view;
}

// ---------------------------------------------------------------------------------------------------- waits
using Times = std::map<std::string, std::vector<double>>;  // figure -> one value per iteration

void backToList(int n, int iterations, Times& out) {
  openSignedIn(n);
  App app;
  for (int i = 0; i < iterations; ++i) {
    app.toTemplates();
    const double start = now();
    click(app.navLink(QStringLiteral("Fichelas")));
    out["ms"].push_back(app.frames->waitFor([&] { return app.rowsShown(); }) - start);
  }
}

void baselineBackToList(int n, int iterations, Times& out) {
  QStringListModel names;
  {
    openSignedIn(n);
    cells::Container container;
    names.setStringList(namesOf(container));
  }
  Bare bare;
  QObject::connect(bare.button, &QPushButton::clicked, [&] {
    if (QWidget* old = bare.stack->currentWidget()) old->deleteLater();
    QListView* view = listView(&names);
    bare.stack->addWidget(view);
    bare.stack->setCurrentWidget(view);
  });
  for (int i = 0; i < iterations; ++i) {
    auto* other = new QLabel(QStringLiteral("Templates"));
    if (QWidget* old = bare.stack->currentWidget()) old->deleteLater();
    bare.stack->addWidget(other);
    bare.stack->setCurrentWidget(other);
    bare.frames->settle();
    const double start = now();
    click(bare.button);
    out["ms"].push_back(bare.frames->waitFor([&] {
      auto* view = qobject_cast<QListView*>(bare.stack->currentWidget());
      return view && view->isVisible();
    }) - start);
  }
}

void save(int n, int iterations, Times& out) {
  openSignedIn(n);
  App app;
  fichelas::FichelasScreen* screen = app.screen();
  fichelas::FichelasFolderList* list = screen->folderList();
  // The first fichela row on screen.
  QModelIndex first;
  for (int r = 0; r < list->rows()->rowCount() && !first.isValid(); ++r)
    if (list->rows()->row(r).kind == fichelas::FichelaRowsModel::Kind::Fichela) first = list->rows()->index(r);
  const QString id = first.data(fichelas::FichelaRowsModel::IdRole).toString();
  const QString base = first.data(Qt::DisplayRole).toString();
  click(list->viewport(), list->partRect(first, fichelas::PartRef{fichelas::RowPart::Edit}).center());
  QWidget* saveButton = nullptr;
  QLineEdit* nome = nullptr;
  auto ready = [&] {
    saveButton = screen->editOverlay()->findChild<QWidget*>(QStringLiteral("saveButton"));
    nome = screen->editOverlay()->findChild<QLineEdit*>(QStringLiteral("nomeField"));
    return saveButton && nome && screen->editOverlay()->isVisible() && saveButton->isVisible() &&
           saveButton->isEnabled() && !nome->text().isEmpty();
  };
  if (!waitUntil(ready, std::chrono::seconds(60))) {
    std::fprintf(stderr, "the editing overlay did not open\n");
    fail(__LINE__);
  }
  app.frames->settle();
  for (int i = 0; i < iterations; ++i) {
    // A name of this run's own (the file keeps the names of earlier runs).
    const QString name = base.section(QStringLiteral(" r"), 0, 0) + QStringLiteral(" r%1").arg(i + 1);
    if (!waitUntil(ready)) fail(__LINE__);  // the panel may have been built anew after the last save
    nome->setText(name);
    widgets::showSnackbar(screen, QStringLiteral("—"));
    if (!waitUntil(ready)) fail(__LINE__);
    app.frames->settle();
    const double start = now();
    double rowAt = -1;
    auto rowShown = [&] {
      const QModelIndex at = list->indexOfFichela(id);
      return at.isValid() && at.data(Qt::DisplayRole).toString() == name;
    };
    // The row sits under the overlay's card: the time the list took the new name, not a frame.
    auto noteRow = [&] {
      if (rowAt < 0 && rowShown()) rowAt = now();
    };
    QObject context;
    QObject::connect(list->rows(), &QAbstractItemModel::dataChanged, &context, noteRow);
    QObject::connect(list->rows(), &QAbstractItemModel::layoutChanged, &context, noteRow);
    QObject::connect(list->rows(), &QAbstractItemModel::modelReset, &context, noteRow);
    app.frames->onTimeout = [&] {
      std::fprintf(stderr, "message: '%s'\n", qPrintable(widgets::SnackbarHost::of(screen)->currentMessage()));
    };
    click(saveButton);
    const double saved = app.frames->waitFor(
        [&] { return widgets::SnackbarHost::of(screen)->currentMessage() == kSaved; });
    out["ms"].push_back(saved - start);
    if (!waitUntil([&] { return rowAt >= 0; }, std::chrono::seconds(60))) {
      const QModelIndex at = list->indexOfFichela(id);
      std::fprintf(stderr, "row %d shows '%s', not '%s'\n", at.row(), qPrintable(at.data().toString()),
                   qPrintable(name));
      fail(__LINE__);
    }
    out["row_ms"].push_back(rowAt - start);
  }
}

void baselineSave(int n, int iterations, Times& out) {
  QStandardItemModel model;
  {
    openSignedIn(n);
    cells::Container container;
    for (const QString& name : namesOf(container)) model.appendRow(new QStandardItem(name));
  }
  Bare bare;
  QListView* view = listView(&model);
  bare.stack->addWidget(view);
  const QString base = model.item(0)->text();
  int round = 0;
  QObject::connect(bare.button, &QPushButton::clicked, [&] {
    model.item(0)->setText(base + QStringLiteral(" r%1").arg(++round));
    bare.message->setText(kSaved);
  });
  for (int i = 0; i < iterations; ++i) {
    bare.message->setText(QStringLiteral("—"));
    bare.frames->settle();
    const double start = now();
    click(bare.button);
    const double at = bare.frames->waitFor([&] { return bare.message->text() == kSaved; }) - start;
    out["ms"].push_back(at);
    out["row_ms"].push_back(at);
  }
}

// The fichela rows on screen and where (their tops in the viewport).
std::map<QString, int> rowsOnScreen(fichelas::FichelasFolderList* list) {
  std::map<QString, int> out;
  const QRect area = list->viewport()->rect();
  for (int r = 0; r < list->rows()->rowCount(); ++r) {
    if (list->rows()->row(r).kind != fichelas::FichelaRowsModel::Kind::Fichela) continue;
    const QModelIndex index = list->rows()->index(r);
    const QRect rect = list->visualRect(index);
    if (rect.intersects(area)) out[index.data(fichelas::FichelaRowsModel::IdRole).toString()] = rect.top();
    if (rect.top() > area.bottom()) break;
  }
  return out;
}

void coldOpen(int n, int iterations, Times& out) {
  openSignedIn(n);
  App app(std::chrono::milliseconds(100));
  for (int i = 0; i < iterations; ++i) {
    app.toTemplates();
    // Let the list go.
    const double until = now() + 400;
    while (now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThreadPool::globalInstance()->waitForDone();
    app.frames->settle();
    std::map<QString, int> first;
    double firstAt = -1;
    app.frames->onFrame = [&] {
      if (firstAt < 0 && app.rowsShown()) {
        firstAt = now();
        first = rowsOnScreen(app.screen()->folderList());
      }
    };
    StallMeter meter;
    const double start = now();
    click(app.navLink(QStringLiteral("Fichelas")));
    const double whole = app.frames->waitFor([&] { return app.whole(); });
    const double stall = meter.worst();
    app.frames->onFrame = nullptr;
    const std::map<QString, int> after = rowsOnScreen(app.screen()->folderList());
    int moved = 0;
    for (const auto& [id, top] : first) {
      const auto it = after.find(id);
      if (it == after.end() || it->second != top) ++moved;
    }
    out["stall_ms"].push_back(stall);
    out["first_ms"].push_back(firstAt - start);
    out["whole_ms"].push_back(whole - start);
    out["moved"].push_back(moved);
    out["shown_first"].push_back(static_cast<double>(first.size()));
  }
}

void baselineColdOpen(int n, int iterations, Times& out) {
  openSignedIn(n);
  Bare bare;
  cells::Container container;
  for (int i = 0; i < iterations; ++i) {
    bare.frames->settle();
    QStringListModel* model = nullptr;
    StallMeter meter;
    const double start = now();
    // The same query read on a worker (the list's decoding runs on one), then shown.
    QObject::connect(bare.button, &QPushButton::clicked, &bare.window, [&] {
      auto sub = std::make_shared<cells::Subscription>();
      *sub = container.listen(fichelas::workspaceFichelasProvider,
                              [&, sub](const cells::AsyncValue<fichelas::FichelaList>& s) {
                                if (!s.hasValue() || s.value().partial || s.value().items.isEmpty() || model)
                                  return;
                                QStringList names;
                                names.reserve(s.value().items.size());
                                for (const auto& item : s.value().items) names << item.fichela.nome;
                                model = new QStringListModel(names, bare.stack);
                                QListView* view = listView(model);
                                bare.stack->addWidget(view);
                                bare.stack->setCurrentWidget(view);
                              },
                              cells::ListenOptions{true});
    }, Qt::SingleShotConnection);
    click(bare.button);
    const double whole = bare.frames->waitFor([&] { return model != nullptr; });
    out["stall_ms"].push_back(meter.worst());
    out["whole_ms"].push_back(whole - start);
    out["first_ms"].push_back(whole - start);
    out["moved"].push_back(0);
    out["shown_first"].push_back(0);
    while (QWidget* w = bare.stack->currentWidget()) {
      bare.stack->removeWidget(w);
      delete w;
    }
    delete model;
    container.invalidate(fichelas::workspaceFichelasProvider);
    drain();
  }
}

void searchKeystroke(int n, int iterations, Times& out) {
  openSignedIn(n);
  App app;
  QLineEdit* field = app.screen()->searchField();
  click(field);
  int next = 0;
  for (int i = 0; i < iterations; ++i) {
    if (next == kTyped.size()) {
      field->clear();
      next = 0;
    }
    app.frames->settle();
    const QString expected = kTyped.left(next + 1).trimmed();
    const double start = now();
    QTest::keyClick(field, kTyped.at(next++).toLatin1());
    out["ms"].push_back(app.frames->waitFor([&] { return app.screen()->query() == expected; }) - start);
  }
}

void baselineSearchKeystroke(int n, int iterations, Times& out) {
  QStringListModel names;
  {
    openSignedIn(n);
    cells::Container container;
    names.setStringList(namesOf(container));
  }
  Bare bare;
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&names);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  auto* field = new QLineEdit;
  bare.window.layout()->addWidget(field);
  QObject::connect(field, &QLineEdit::textChanged,
                   [&](const QString& text) { proxy.setFilterFixedString(text.trimmed()); });
  bare.stack->addWidget(listView(&proxy));
  bare.frames->settle();
  click(field);
  int next = 0;
  for (int i = 0; i < iterations; ++i) {
    if (next == kTyped.size()) {
      field->clear();
      next = 0;
    }
    bare.frames->settle();
    const QString expected = kTyped.left(next + 1).trimmed();
    const double start = now();
    QTest::keyClick(field, kTyped.at(next++).toLatin1());
    out["ms"].push_back(
        bare.frames->waitFor([&] { return proxy.filterRegularExpression().pattern().size() > 0 &&
                                          field->text().trimmed() == expected; }) -
        start);
  }
}

// ---------------------------------------------------------------------------------------------------- runner

struct Wait {
  const char* name;
  void (*measure)(int, int, Times&);
  void (*baseline)(int, int, Times&);
  int iterations;
};

// Per wait, size and figure: each run's median, measure and baseline.
std::map<std::string, std::map<int, std::map<std::string, std::pair<std::vector<double>, std::vector<double>>>>>
    results;

std::string spread(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", v.front(), medianOf(v), v.back());
  return text;
}

QString takeOption(int& argc, char** argv, const QString& name) {
  const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (!arg.startsWith(prefix)) continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return arg.mid(prefix.size());
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
  QApplication app(argc, argv);
  theme::AppTypography::registerFonts();
  theme::AppTheme::light().applyTo(app);

  std::vector<int> sizes;
  for (const QString& s : takeOption(argc, argv, QStringLiteral("sizes")).split(',', Qt::SkipEmptyParts))
    sizes.push_back(s.toInt());
  if (sizes.empty()) sizes = {10'000, 50'000};
  const int runs = std::max(3, takeOption(argc, argv, QStringLiteral("runs")).toInt());
  const int iterations = takeOption(argc, argv, QStringLiteral("iterations")).toInt();
  const QString only = takeOption(argc, argv, QStringLiteral("only"));

  const Wait waits[] = {
      {"BackToList", backToList, baselineBackToList, 7},
      {"Save", save, baselineSave, 7},
      {"ColdOpen", coldOpen, baselineColdOpen, 3},
      {"SearchKeystroke", searchKeystroke, baselineSearchKeystroke, 14},
  };
  for (const int n : sizes) ensureSeeded(n);
  for (const int n : sizes) {
    for (const Wait& w : waits) {
      if (!only.isEmpty() && !only.split(',').contains(QString::fromLatin1(w.name))) continue;
      for (int run = 0; run < runs; ++run) {
        for (const bool base : {true, false}) {
          Times times;
          (base ? w.baseline : w.measure)(n, iterations > 0 ? iterations : w.iterations, times);
          firebase::FirebaseApp::setDefault(nullptr);
          for (const auto& [figure, values] : times) {
            auto& slot = results[w.name][n][figure];
            (base ? slot.second : slot.first).push_back(medianOf(values));
          }
          std::fprintf(stderr, "%s/%d run %d %s: %s %.1f\n", w.name, n, run, base ? "baseline" : "measure",
                       times.begin()->first.c_str(), medianOf(times.begin()->second));
        }
      }
    }
  }
  std::printf("\n== from the user's action to the frame on screen (min / median / max of %d runs' medians)\n",
              runs);
  for (const auto& [name, bySize] : results) {
    for (const auto& [n, figures] : bySize) {
      for (const auto& [figure, pair] : figures) {
        const double m = medianOf(pair.first), b = medianOf(pair.second);
        std::printf("%-16s %7d %-11s %-24s baseline %-24s ratio of medians %.2fx\n", name.c_str(), n,
                    figure.c_str(), spread(pair.first).c_str(), spread(pair.second).c_str(),
                    b > 0 ? m / b : 0.0);
      }
    }
  }
  return 0;
}
