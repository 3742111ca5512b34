// The fichelas screen with a real team's data: 10,000 and 50,000 fichelas over 200 templates, seeded through
// the repositories into an embedded database file, each figure beside a plain Qt baseline over the same rows
// measured in the same run (the baselines' list views lay out rows of one size, as a list of names does):
//
// - ShowScreen/N: the screen built and shown until its list is painted; baseline: a QListView over the names.
// - ShowScreenCold/N: the same with the live list not loaded (the user was elsewhere longer than it is kept),
//   until the first rows are painted; the same baseline.
// - ColdListStall/N: the UI thread's longest stall (a 16 ms timer's worst lateness) while the screen opened
//   cold reads its whole list; baseline: the same while a QListView over the names is built and shown.
// - SearchKeystroke/N: one more character typed into the search field; baseline: the same text set as the
//   filter of a QSortFilterProxyModel over the names, shown in a QListView.
// - ClearSearch/N: the search field emptied; baseline: the proxy's filter emptied.
// - RowUpdate/N: one fichela saved through the repository, from the live list delivering the change to its
//   row painted (the counter total_ms runs from the save); baseline: one row of a QStringListModel changed.
// - SaveRowPainted/N/run: the user's whole wait for a save: from the repository's save of one fichela until
//   its row is painted, in a copy of the seeded file in a temporary folder of the run's own; baseline: one
//   row of a QStandardItemModel renamed in a QListView. Baseline and measure run interleaved, --save-runs=N
//   times (at least 3); min/median/max of the runs' medians are printed at the end.
// - SignedInStart/N/run: the application started as a fresh process on a copy of the seeded file with the
//   account's sign-in and its preferences (the active workspace) kept, until the fichelas list has first
//   painted rows (the host's MARVILO_EXIT_AFTER_FIRST_ROWS); baseline: the bare Qt window program until its
//   first paint. Both are timed to the line each prints on the turn after that paint, not to their exit.
//   Each start in a temporary folder of its own, baseline and measure interleaved,
//   --start-runs=N runs (at least 3) of --start-iterations starts each; min/median/max of the runs' medians
//   are printed at the end.
// - LogOpenedCold/N/run: the print log opened from another screen with the fichelas list not loaded, on a
//   copy of the seeded file with a log of 100,000 attempts (made once, kept beside it as
//   fichelas-N-printlog.db) that was never opened in it, as a restored or upgraded file: the first open
//   defines the log's query shapes and fills their indexes. A fresh copy for each open, in a temporary folder
//   of its own, until the log's rows are painted; also the UI thread's longest stall meanwhile (stall_ms).
//   Baseline: the same log query on a fresh copy, shown in a QListView. Baseline and measure interleaved,
//   --log-runs=N runs (at least 3); min/median/max of the runs' medians are printed at the end.
// - Rss/N: resident memory of a fresh process showing the screen; baseline: a fresh process showing the
//   QListView over the same rows.
// - Navigation/N: fichelas <-> templates 200 times in the whole application; the median per navigation, and
//   the resident memory after the last against after the 20th.
//
// Sizes: --sizes=10000,50000 (the default; the navigation also runs at 1,000); --iterations=N for a quicker
// run. Seeding takes a while; each size is seeded once per run by a child process into a temporary file, or
// kept in MARVILO_SCALE_BENCH_DATA=<dir> and reused by later runs. A kept file opens in the application too
// (bench@example.com, password in kPassword).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "app/marvilo.h"
#include "app/router/app_router.h"
#include "event_loop.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/data/default_clients.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/fichelas/presentation/fichela_folder_list.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/printlog/presentation/print_log_screen.h"
#include "features/templates/data/template_repository.h"
#include "features/templates/presentation/templates_list_screen.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"
#include "platform/cells/cells.h"
#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/firebase/firebase_app.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "ratio_reporter.h"
#include "shared/router/router.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "support/test_support.h"

namespace {

using core::AppContext;

constexpr int kTemplates = 200;
constexpr int kNavigations = 200;
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("bench senha 1");
const QSize kWindow(1280, 720);

// ---------------------------------------------------------------------------------------------------- time

double nowSeconds() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

using benchloop::drain;
using benchloop::waitUntil;

// A key pressed and released on `widget`, as the keyboard sends it.
void keyClick(QWidget* widget, Qt::Key key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) keyClick(widget, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
}

// Lays out and paints what is on screen now.
void paint(QWidget* window) {
  drain();
  window->repaint();
}

using benchloop::rssMegabytes;

// ---------------------------------------------------------------------------------------------------- data

QString dataFolder() {
  static QTemporaryDir temp;
  const QString kept = qEnvironmentVariable("MARVILO_SCALE_BENCH_DATA");
  if (kept.isEmpty()) return temp.path();
  QDir().mkpath(kept);
  return kept;
}

QString dbPathFor(int n) { return dataFolder() + QStringLiteral("/fichelas-%1.db").arg(n); }

// Opens the embedded backend on `path` as the application's default, with the account signed in.
void openBackend(const QString& path) {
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
}

// Opens a seeded file signed in as its account: the sign-in a process keeps may be another file's.
void openSignedIn(const QString& path) {
  openBackend(path);
  (void)testsupport::run(
      auth::defaults::authClient()->signInWithEmailAndPassword(kEmail, kPassword));
}

QString words(std::mt19937& rng, int count) {
  static const QStringList pool{"Caixa",  "azul",    "Etiqueta", "Pallet", "Frágil", "Exportação", "Lote",
                                "Câmara", "fria",    "Estoque",  "Peça",   "Motor",  "Válvula",    "Joia",
                                "Anel",   "Produto", "Açúcar",   "Café",   "Sabão",  "Farinha",    "Mel",
                                "Pote",   "Saco",    "Garrafa",  "Tampa",  "Rótulo", "Envelope",   "Fita"};
  QStringList parts;
  for (int i = 0; i < count; ++i) parts << pool[static_cast<qsizetype>(rng() % pool.size())];
  return parts.join(QLatin1Char(' '));
}

QCoro::Task<void> seed(int n) {
  const QString uid =
      (co_await auth::defaults::authClient()->createUserWithEmailAndPassword(kEmail, kPassword))
          .user->uid;
  std::shared_ptr<firestore::Firestore> store = auth::defaults::firestore();
  const workspace::UserWorkspace ws =
      co_await workspace::WorkspaceRepository(store).createWorkspace(QStringLiteral("Expedição"), uid);
  auto templates = std::make_shared<templates::TemplateRepository>(*store);
  fichelas::FichelaRepository fichelas(*store, templates);
  std::mt19937 rng(7);
  static const QStringList tagPool{"urgente",    "frágil",   "exportação", "loja-1",      "loja-2",
                                   "inventário", "promoção", "devolução",  "câmara-fria", "granel"};
  // The store defines the index of a query shape when a query of that shape first runs, filling it from
  // every stored document, and every write keeps it from then on. A team's lists were open long before they
  // held this many fichelas: their shapes are defined first, so that no timed run pays the filling.
  for (const char* collection : {"templates", "fichelas"}) {
    (void)co_await store->collection(QString::fromLatin1(collection))
        .where(QStringLiteral("workspace_id"), ws.workspace.id)
        .orderBy(QStringLiteral("nome"))
        .get();
  }
  QStringList templateIds;
  for (int t = 0; t < kTemplates; ++t) {
    templates::TemplateVariables variables{
        templates::TemplateVariable::create(QStringLiteral("produto")),
        templates::TemplateVariable::create(QStringLiteral("preco"), templates::VariableType::numero)};
    const templates::LabelTemplate created = co_await templates->createTemplate(
        ws.workspace.id, uid, words(rng, 2) + QStringLiteral(" %1").arg(t),
        QStringLiteral("^XA^FO20,20^FD{{produto}} {{preco}}^FS^XZ"), variables, {});
    templateIds << created.id;
  }
  const double start = nowSeconds();
  for (int i = 0; i < n; ++i) {
    QStringList tags;
    for (int k = static_cast<int>(rng() % 4); k > 0; --k)
      tags << tagPool[static_cast<qsizetype>(rng() % tagPool.size())];
    fichelas::ValoresMap values{{QStringLiteral("produto"), words(rng, 1)},
                                {QStringLiteral("preco"), QString::number(rng() % 100)}};
    co_await fichelas.createFichela(
        ws.workspace.id, uid, words(rng, 2 + static_cast<int>(rng() % 3)) + QStringLiteral(" %1").arg(i),
        templateIds[static_cast<qsizetype>(rng() % kTemplates)], tags, values);
    if ((i + 1) % 5000 == 0) {
      std::fprintf(stderr, "  seeded %d of %d fichelas (%.0f s)\n", i + 1, n, nowSeconds() - start);
    }
  }
}

std::map<QString, double> runProbe(const QStringList& args);

// Seeds the file of size `n` unless it is there (in a child process: the timed runs then start, as the
// application does, from a file written earlier, not from the heap the seeding left); the backend stays open
// on it.
int openData = -1;  // the size whose seeded file is open, -1 for none or another file

void useData(int n) {
  int& open = openData;
  if (open == n) return;
  const QString path = dbPathFor(n);
  if (!QFileInfo::exists(path)) {
    std::fprintf(stderr, "seeding %d fichelas over %d templates through the repositories...\n", n,
                 kTemplates);
    const double start = nowSeconds();
    if (runProbe({"--probe=seed", QStringLiteral("--n=%1").arg(n)}).count(QStringLiteral("failed")) != 0) {
      std::fprintf(stderr, "seeding %d fichelas failed\n", n);
      std::exit(1);
    }
    std::fprintf(stderr, "seeded %d in %.1f s\n", n, nowSeconds() - start);
  }
  openSignedIn(path);
  open = n;
}

// ---------------------------------------------------------------------------------------------------- screen

// The application's state cells over the open backend, with the live list loaded and kept subscribed, so the
// measured screen finds it ready as a screen shown again does.
struct Session {
  Session() {
    live = container.listen(
        fichelas::workspaceFichelasProvider,
        [this](const cells::AsyncValue<fichelas::FichelaList>& state) {
          if (state.hasValue()) {
            lastDelivery = nowSeconds();
            items = state.value().items;
          }
        },
        cells::ListenOptions{true});
    // Until the active workspace is known the list is empty; every seeded file has fichelas. A long list
    // comes first in part.
    if (!waitUntil([&] {
          const auto state = container.read(fichelas::workspaceFichelasProvider);
          return state.hasValue() && !state.value().partial && !state.value().items.isEmpty();
        })) {
      std::abort();
    }
    items = container.read(fichelas::workspaceFichelasProvider).value().items;
  }
  QStringList names() const {
    QStringList out;
    out.reserve(items.size());
    for (const fichelas::FichelaListItem& item : items) out << item.fichela.nome;
    return out;
  }

  cells::Container container;
  cells::Subscription live;
  QList<fichelas::FichelaListItem> items;
  double lastDelivery = 0;
};

struct Window {
  Window() {
    window.resize(kWindow);
    layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
  }
  QWidget window;
  QVBoxLayout* layout;
};

fichelas::FichelasScreen* showScreen(Window& w, Session& s) {
  auto* screen = new fichelas::FichelasScreen(AppContext{&s.container, nullptr});
  w.layout->addWidget(screen);
  if (!waitUntil([&] { return !screen->isLoadingShown(); })) std::abort();
  paint(&w.window);
  return screen;
}

QListView* showListView(Window& w, QAbstractItemModel* model) {
  auto* view = new QListView;
  view->setUniformItemSizes(true);
  view->setModel(model);
  w.layout->addWidget(view);
  paint(&w.window);
  return view;
}

// A user typing a word: each iteration types its next character, from the empty field again after the last.
const QString kTyped = QStringLiteral("caixa a");

void ShowScreen(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  for (auto _ : state) {
    const double start = nowSeconds();
    fichelas::FichelasScreen* screen = showScreen(w, session);
    state.SetIterationTime(nowSeconds() - start);
    delete screen;
    drain();
  }
}

void Baseline_ShowScreen(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  for (auto _ : state) {
    const double start = nowSeconds();
    QStringListModel model(session.names());
    QListView* view = showListView(w, &model);
    state.SetIterationTime(nowSeconds() - start);
    delete view;
    drain();
  }
}

double medianOf(std::vector<double> v);

// The screen opened cold: the application's cells without the live list (the user was elsewhere for longer
// than a list is kept), until its first rows are painted. Every open reads the list anew; the whole list's
// reading on a worker is let finish between opens, untimed.
void ShowScreenCold(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Window w;
  std::vector<double> times;
  for (auto _ : state) {
    cells::Container container;
    const double start = nowSeconds();
    auto* screen = new fichelas::FichelasScreen(AppContext{&container, nullptr});
    w.layout->addWidget(screen);
    if (!waitUntil([&] { return !screen->isLoadingShown(); })) std::abort();
    paint(&w.window);
    const double seconds = nowSeconds() - start;
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1e3);
    delete screen;
    drain();
    QThreadPool::globalInstance()->waitForDone();
    drain();
  }
  state.counters["median_ms"] = medianOf(times);
  state.counters["min_ms"] = *std::min_element(times.begin(), times.end());
  state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
}

void Baseline_ShowScreenCold(benchmark::State& state) { Baseline_ShowScreen(state); }

// The UI thread's longest stall while a screen opened cold reads its whole list: a 16 ms timer on the UI
// thread, each tick's lateness against the one before; an iteration's stall is its worst lateness, reported
// as the min / median / max over iterations, `whole_ms` the time until the whole
// list is shown. Baseline: the same timer while a QListView over the names is built and shown.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = nowSeconds();
      worst_ = std::max(worst_, (now - last_) * 1e3 - 16.0);
      last_ = now;
    });
    timer_.start();
  }
  double worst() const { return std::max(worst_, (nowSeconds() - last_) * 1e3 - 16.0); }

 private:
  QTimer timer_;
  double last_ = nowSeconds();
  double worst_ = 0;
};

void reportStalls(benchmark::State& state, std::vector<double> stalls) {
  std::sort(stalls.begin(), stalls.end());
  state.counters["stall_min_ms"] = stalls.front();
  state.counters["stall_median_ms"] = medianOf(stalls);
  state.counters["stall_max_ms"] = stalls.back();
}

void ColdListStall(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Window w;
  std::vector<double> stalls, wholes;
  for (auto _ : state) {
    cells::Container container;
    drain();
    StallMeter meter;
    const double start = nowSeconds();
    auto* screen = new fichelas::FichelasScreen(AppContext{&container, nullptr});
    w.layout->addWidget(screen);
    // The whole list: more than the first page holds.
    if (!waitUntil([&] { return !screen->isLoadingShown() && screen->visibleCount() > 120; })) std::abort();
    paint(&w.window);
    const double seconds = nowSeconds() - start;
    stalls.push_back(meter.worst());
    state.SetIterationTime(seconds);
    wholes.push_back(seconds * 1e3);
    delete screen;
    drain();
    QThreadPool::globalInstance()->waitForDone();
    drain();
  }
  reportStalls(state, stalls);
  state.counters["whole_ms"] = medianOf(wholes);
}

void Baseline_ColdListStall(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  std::vector<double> stalls;
  for (auto _ : state) {
    drain();
    StallMeter meter;
    const double start = nowSeconds();
    QStringListModel model(session.names());
    QListView* view = showListView(w, &model);
    drain();
    stalls.push_back(meter.worst());
    state.SetIterationTime(nowSeconds() - start);
    delete view;
    drain();
  }
  reportStalls(state, stalls);
  state.counters["whole_ms"] = 0;
}

void SearchKeystroke(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  fichelas::FichelasScreen* screen = showScreen(w, session);
  QLineEdit* field = screen->searchField();
  int next = 0;
  for (auto _ : state) {
    if (next == kTyped.size()) {
      field->clear();
      paint(&w.window);
      next = 0;
    }
    const double start = nowSeconds();
    typeText(field, kTyped.mid(next++, 1));
    paint(&w.window);
    state.SetIterationTime(nowSeconds() - start);
  }
  delete screen;
}

void Baseline_SearchKeystroke(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  QStringListModel model(session.names());
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  showListView(w, &proxy);
  int next = 0;
  for (auto _ : state) {
    if (next == kTyped.size()) {
      proxy.setFilterFixedString(QString());
      paint(&w.window);
      next = 0;
    }
    const double start = nowSeconds();
    proxy.setFilterFixedString(kTyped.left(++next));
    paint(&w.window);
    state.SetIterationTime(nowSeconds() - start);
  }
}

// From a one-letter search, which keeps most rows, back to everything.
void ClearSearch(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  fichelas::FichelasScreen* screen = showScreen(w, session);
  QLineEdit* field = screen->searchField();
  for (auto _ : state) {
    typeText(field, QStringLiteral("a"));
    paint(&w.window);
    const double start = nowSeconds();
    field->selectAll();
    keyClick(field, Qt::Key_Backspace);
    paint(&w.window);
    state.SetIterationTime(nowSeconds() - start);
  }
  delete screen;
}

void Baseline_ClearSearch(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  QStringListModel model(session.names());
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  showListView(w, &proxy);
  for (auto _ : state) {
    proxy.setFilterFixedString(QStringLiteral("a"));
    paint(&w.window);
    const double start = nowSeconds();
    proxy.setFilterFixedString(QString());
    paint(&w.window);
    state.SetIterationTime(nowSeconds() - start);
  }
}

// Paints what changed, after the posted layout requests (without taking new events in).
void repaintNow(QWidget* window) {
  QCoreApplication::sendPostedEvents();
  window->repaint();
}

// One fichela renamed through the repository; timed from the live list's delivery of the change to its row
// painted. The live query itself is the store's share, in total_ms.
void RowUpdate(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  fichelas::FichelasScreen* screen = showScreen(w, session);
  // Registered after the screen's: runs once the screen has taken the new list.
  double handled = 0;
  const cells::Subscription after = session.container.listen(
      fichelas::workspaceFichelasProvider,
      [&](const cells::AsyncValue<fichelas::FichelaList>&) { handled = nowSeconds(); });
  std::shared_ptr<firestore::Firestore> store = auth::defaults::firestore();
  auto templates = std::make_shared<templates::TemplateRepository>(*store);
  fichelas::FichelaRepository repo(*store, templates);
  const QString uid = session.container.read(auth::currentUserProvider)->uid;
  // A fichela near the top of the first folder, so its row is on screen.
  const fichelas::FichelaListItem target = session.items.first();
  const fichelas::ValoresMap values =
      testsupport::run(repo.getFichelaVersion(target.fichela.id, target.fichela.versaoAtual))->valores;
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    const QString nome = target.fichela.nome + QStringLiteral(" r%1").arg(++round);
    const double start = nowSeconds();
    testsupport::run(repo.editFichela(target.fichela.id, uid, nome, target.fichela.tags, values));
    auto renamed = [&] {
      if (handled < start) return false;
      // Read without a copy of the list (a copy of 50,000 items would be timed too).
      for (const fichelas::FichelaListItem& item : std::as_const(session.items))
        if (item.fichela.id == target.fichela.id) return item.fichela.nome == nome;
      return false;
    };
    if (!waitUntil(renamed)) std::abort();
    const double delivered = session.lastDelivery;
    repaintNow(&w.window);
    const double end = nowSeconds();
    state.SetIterationTime(end - delivered);
    total += end - start;
  }
  state.counters["total_ms"] = total * 1e3 / static_cast<double>(state.iterations());
  delete screen;
}

void Baseline_RowUpdate(benchmark::State& state) {
  useData(static_cast<int>(state.range(0)));
  Session session;
  Window w;
  QStringListModel model(session.names());
  showListView(w, &model);
  int round = 0;
  for (auto _ : state) {
    const double start = nowSeconds();
    model.setData(model.index(0), session.items.first().fichela.nome + QStringLiteral(" r%1").arg(++round));
    repaintNow(&w.window);
    state.SetIterationTime(nowSeconds() - start);
  }
  state.counters["total_ms"] = 0;
}

// ---- save -> row repainted, the user's whole wait

// Per-iteration times (ms) of each run of SaveRowPainted and its baseline, by size: each run's median, for
// the min/median/max over runs printed at the end.
std::map<int, std::vector<double>> saveRuns, saveBaselineRuns;

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One fichela renamed through the repository, timed from the save's start until its row is painted, in a copy
// of the seeded file in a temporary folder of this run's own.
void SaveRowPainted(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useData(n);  // seeds the file once
  QTemporaryDir folder;
  const QString copy = folder.path() + QStringLiteral("/fichelas.db");
  for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
    if (QFileInfo::exists(dbPathFor(n) + suffix)) QFile::copy(dbPathFor(n) + suffix, copy + suffix);
  }
  firebase::FirebaseApp::setDefault(nullptr);
  openSignedIn(copy);
  openData = -1;
  std::vector<double> times, saved;
  {
    Session session;
    Window w;
    fichelas::FichelasScreen* screen = showScreen(w, session);
    auto* list = screen->findChild<fichelas::FichelasFolderList*>();
    std::shared_ptr<firestore::Firestore> store = auth::defaults::firestore();
    auto templates = std::make_shared<templates::TemplateRepository>(*store);
    fichelas::FichelaRepository repo(*store, templates);
    const QString uid = session.container.read(auth::currentUserProvider)->uid;
    const fichelas::FichelaListItem target = session.items.first();
    const fichelas::ValoresMap values =
        testsupport::run(repo.getFichelaVersion(target.fichela.id, target.fichela.versaoAtual))->valores;
    int row = list->indexOfFichela(target.fichela.id).row();
    int round = 0;
    for (auto _ : state) {
      const QString nome = target.fichela.nome + QStringLiteral(" r%1").arg(++round);
      const double start = nowSeconds();
      testsupport::run(repo.editFichela(target.fichela.id, uid, nome, target.fichela.tags, values));
      saved.push_back((nowSeconds() - start) * 1e3);
      auto shown = [&] {
        const fichelas::FichelaRowsModel* rows = list->rows();
        if (row < 0 || row >= rows->rowCount() ||
            rows->data(rows->index(row), fichelas::FichelaRowsModel::IdRole).toString() != target.fichela.id)
          row = list->indexOfFichela(target.fichela.id).row();
        return row >= 0 && rows->data(rows->index(row), Qt::DisplayRole).toString() == nome;
      };
      if (!waitUntil(shown)) std::abort();
      repaintNow(&w.window);
      const double seconds = nowSeconds() - start;
      state.SetIterationTime(seconds);
      times.push_back(seconds * 1e3);
    }
    delete screen;
  }
  firebase::FirebaseApp::setDefault(nullptr);
  state.counters["median_ms"] = medianOf(times);
  state.counters["save_ms"] = medianOf(saved);  // the save itself, until the repository's call returns
  saveRuns[n].push_back(medianOf(times));
}

// One row of a QStandardItemModel renamed in a QListView over the same names, until painted.
void Baseline_SaveRowPainted(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useData(n);
  QTemporaryDir folder;  // a folder of its own, like the measure's (the baseline writes nothing)
  std::vector<double> times;
  {
    Session session;
    Window w;
    QStandardItemModel model;
    for (const fichelas::FichelaListItem& item : std::as_const(session.items))
      model.appendRow(new QStandardItem(item.fichela.nome));
    showListView(w, &model);
    int round = 0;
    for (auto _ : state) {
      const double start = nowSeconds();
      model.item(0)->setText(session.items.first().fichela.nome + QStringLiteral(" r%1").arg(++round));
      repaintNow(&w.window);
      const double seconds = nowSeconds() - start;
      state.SetIterationTime(seconds);
      times.push_back(seconds * 1e3);
    }
  }
  state.counters["median_ms"] = medianOf(times);
  saveBaselineRuns[n].push_back(medianOf(times));
}

// ---------------------------------------------------------------------------------------------------- log

std::map<int, std::vector<double>> logRuns, logBaselineRuns, logStallRuns, logBaselineStallRuns;
constexpr int kLogEntries = 100'000;

QString logDbPathFor(int n) { return dataFolder() + QStringLiteral("/fichelas-%1-printlog.db").arg(n); }

QString fieldOf(const firestore::DocumentSnapshot& doc, const char* key) {
  const firestore::Value* v = doc.data.find(QString::fromLatin1(key));
  return v && v->isString() ? v->asString() : QString();
}

// The seeded file of size `n` with a print log of kLogEntries attempts over fichelas spread across the whole
// workspace, made once (kept beside the seeded file). Written straight to the store, no screen opened: the
// log's query shapes are not defined in it, as in a file restored from a copy or brought from an older
// version, so every timed open meets the first open.
void useLogData(int n) {
  useData(n);  // seeds the file once
  if (QFileInfo::exists(logDbPathFor(n))) return;
  firebase::FirebaseApp::setDefault(nullptr);
  openData = -1;
  for (const QString& suffix : {QString(), QStringLiteral("-wal")})
    if (QFileInfo::exists(dbPathFor(n) + suffix))
      QFile::copy(dbPathFor(n) + suffix, logDbPathFor(n) + QStringLiteral(".part") + suffix);
  openSignedIn(logDbPathFor(n) + QStringLiteral(".part"));
  std::fprintf(stderr, "writing a print log of %d entries over %d fichelas...\n", kLogEntries, n);
  std::shared_ptr<firestore::Firestore> store = auth::defaults::firestore();
  const QString uid = auth::defaults::authClient()->currentUser()->uid;
  const firestore::QuerySnapshot fichelas =
      testsupport::run(store->collection(QStringLiteral("fichelas")).get());
  const QString workspaceId = fieldOf(fichelas.docs.front(), "workspace_id");
  std::mt19937 rng(11);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  std::vector<firestore::Write> writes;
  for (int i = 0; i < kLogEntries; ++i) {
    const firestore::DocumentSnapshot& f = fichelas.docs[rng() % fichelas.docs.size()];
    firestore::Map data{
        {"workspace_id", workspaceId},
        {"user_id", uid},
        {"timestamp", firestore::Timestamp{now - 60LL * (kLogEntries - i), 0}},
        {"fichela_id", f.id},
        {"fichela_version_id", fieldOf(f, "versao_atual")},
        {"template_id", fieldOf(f, "template_id")},
        {"template_version_id", QStringLiteral("tv")},
        {"impressora_id", QStringLiteral("impressora-%1").arg(rng() % 4)},
        {"quantidade", firestore::Value(static_cast<std::int64_t>(1 + rng() % 12))},
        {"status", rng() % 8 == 0 ? QStringLiteral("falha") : QStringLiteral("sucesso")},
    };
    writes.push_back(firestore::Write{firestore::Write::Kind::Set,
                                      QStringLiteral("print_log/") + firestore::paths::newId(),
                                      std::move(data)});
    if (writes.size() == 1000) testsupport::run(store->commit(std::exchange(writes, {})));
  }
  firebase::FirebaseApp::setDefault(nullptr);
  for (const QString& suffix : {QString(), QStringLiteral("-wal")})
    if (QFileInfo::exists(logDbPathFor(n) + QStringLiteral(".part") + suffix))
      QFile::rename(logDbPathFor(n) + QStringLiteral(".part") + suffix, logDbPathFor(n) + suffix);
}

// A copy of the file with the log in `folder`, a temporary folder of the run's own.
QString logCopy(const QTemporaryDir& folder, int n) {
  useLogData(n);
  const QString copy = folder.path() + QStringLiteral("/fichelas.db");
  for (const QString& suffix : {QString(), QStringLiteral("-wal")})
    if (QFileInfo::exists(logDbPathFor(n) + suffix)) QFile::copy(logDbPathFor(n) + suffix, copy + suffix);
  return copy;
}

// The file opened as at a start (nothing of it read yet but what the session and the workspace need), the
// session restored and the workspace active in a new container: the fichelas list was never loaded.
std::unique_ptr<cells::Container> coldSession(const QString& copy) {
  firebase::FirebaseApp::setDefault(nullptr);
  openBackend(copy);
  auto container = std::make_unique<cells::Container>();
  if (!waitUntil([&] {
        return workspace::activeWorkspaceOf(container->read(workspace::activeWorkspaceProvider)).has_value();
      }))
    std::abort();
  // The user reaches the log from another screen a while after the start: the file's check, which reads the
  // whole file on a worker for about half a second after it opens, has ended.
  if (auto* embedded = dynamic_cast<firestore::EmbeddedFirestore*>(auth::defaults::firestore().get()))
    testsupport::run(embedded->checked());
  drain();
  return container;
}

// Times `open` (a cold session of a fresh copy of the log file of size n in, what it showed out, to be
// deleted), each on a copy of its own in a temporary folder of its own; the run's medians of the time and of
// the UI thread's longest stall go to `runs` and `stallRuns`.
template <typename Open>
void timeColdLogOpens(benchmark::State& state, std::map<int, std::vector<double>>& runs,
                      std::map<int, std::vector<double>>& stallRuns, Open open) {
  const int n = static_cast<int>(state.range(0));
  firebase::FirebaseApp::setDefault(nullptr);
  openData = -1;
  Window w;
  std::vector<double> times, stalls;
  for (auto _ : state) {
    QTemporaryDir folder;
    const QString copy = logCopy(folder, n);
    std::unique_ptr<cells::Container> container = coldSession(copy);
    StallMeter meter;
    const double start = nowSeconds();
    QWidget* shown = open(*container, w);
    const double seconds = nowSeconds() - start;
    stalls.push_back(meter.worst());
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1e3);
    delete shown;
    container.reset();
    drain();
    QThreadPool::globalInstance()->waitForDone();
    firebase::FirebaseApp::setDefault(nullptr);  // the copy is closed before its folder goes
    drain();
  }
  state.counters["median_ms"] = medianOf(times);
  state.counters["stall_ms"] = medianOf(stalls);
  runs[n].push_back(medianOf(times));
  stallRuns[n].push_back(medianOf(stalls));
}

// The print log opened from another screen with the fichelas list not loaded, until its rows are painted.
void LogOpenedCold(benchmark::State& state) {
  timeColdLogOpens(state, logRuns, logStallRuns, [](cells::Container& container, Window& w) -> QWidget* {
    auto* screen = new printlog::PrintLogScreen(AppContext{&container, nullptr});
    w.layout->addWidget(screen);
    if (!waitUntil([&] {
          return screen->view() == printlog::PrintLogScreen::View::List && !screen->rowIds().isEmpty();
        }))
      std::abort();
    paint(&w.window);
    return screen;
  });
}

// The same log query on the file opened afresh, its records shown in a QListView.
void Baseline_LogOpenedCold(benchmark::State& state) {
  timeColdLogOpens(state, logBaselineRuns, logBaselineStallRuns,
                   [](cells::Container& container, Window& w) -> QWidget* {
    const QString workspaceId =
        workspace::activeWorkspaceOf(container.read(workspace::activeWorkspaceProvider))->workspace.id;
    printlog::PrintLogRepository repository(auth::defaults::firestore());
    const firestore::QuerySnapshot snapshot =
        testsupport::run(repository.watchQuery(printlog::PrintLogFilters::empty(), workspaceId).get());
    QStringList texts;
    for (const printlog::PrintLogRecord& r : printlog::PrintLogRepository::recordsOf(snapshot))
      texts << r.fichelaId + QStringLiteral(" · ") + r.templateId + QStringLiteral(" · qtd ") +
                   QString::number(r.quantidade);
    // The model lives as long as the view that shows it.
    auto* model = new QStringListModel(texts);
    QListView* view = showListView(w, model);
    model->setParent(view);
    return view;
  });
}

// ---------------------------------------------------------------------------------------------------- start

std::map<int, std::vector<double>> startRuns, startBaselineRuns;

// Runs `program` in a fresh temporary folder of its own as its data and configuration home (with the seeded
// file of size `n` as the application's data file, when n > 0); seconds from spawn to the first rows painted
// (the host) or to the first frame painted (the bare window), or -1.
double timedStart(const char* program, int n) {
  QTemporaryDir home;
  if (n > 0) {
    const QString data = home.path() + QStringLiteral("/marvilo");
    QDir().mkpath(data);
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
      if (QFileInfo::exists(dbPathFor(n) + suffix))
        QFile::copy(dbPathFor(n) + suffix, data + QStringLiteral("/marvilo.db") + suffix);
    // The preferences as the last run left them (its active workspace), as a user's start finds them.
    const QFileInfo db(dbPathFor(n));
    QFile::copy(
        db.absolutePath() + QStringLiteral("/prefs-") + db.completeBaseName() + QStringLiteral(".json"),
        data + QStringLiteral("/preferences.json"));
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
  env.remove(QStringLiteral("MARVILO_EXIT_AFTER_FIRST_FRAME"));
  env.insert(QStringLiteral("MARVILO_EXIT_AFTER_FIRST_ROWS"), QStringLiteral("FichelasFolderList"));
  child.setProcessEnvironment(env);
  child.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  child.start(QString::fromLocal8Bit(program), {});
  // Each program says when it has painted (the host its first rows, the bare window its first frame), on the
  // turn after that paint; both are timed to that line, not to their exit, which waits for teardown (and in
  // the host for work on other threads, the check of the file) that the user does not wait for.
  const QByteArray line = n > 0 ? QByteArray("first-rows") : QByteArray("first-frame");
  double seconds = -1;
  QByteArray said;
  while (!said.contains(line) && child.state() != QProcess::NotRunning) {
    if (child.waitForReadyRead(100)) said += child.readAllStandardOutput();
    if (said.contains(line)) seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (timer.elapsed() > 120'000) return -1;
  }
  if (!child.waitForFinished(120'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    return -1;
  return seconds;
}

void startFigure(benchmark::State& state, const char* program, int n, std::map<int, std::vector<double>>& runs) {
  useData(n);  // seeds the file once
  firebase::FirebaseApp::setDefault(nullptr);  // the file is closed while it is copied
  openData = -1;
  std::vector<double> times;
  for (auto _ : state) {
    const double seconds = timedStart(program, program == std::string(MARVILO_HOST) ? n : 0);
    if (seconds < 0) {
      state.SkipWithError("the program did not start and exit cleanly");
      return;
    }
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1e3);
  }
  state.counters["median_ms"] = medianOf(times);
  runs[n].push_back(medianOf(times));
}

void SignedInStart(benchmark::State& state) {
  startFigure(state, MARVILO_HOST, static_cast<int>(state.range(0)), startRuns);
}

void Baseline_SignedInStart(benchmark::State& state) {
  startFigure(state, BASELINE_WINDOW, static_cast<int>(state.range(0)), startBaselineRuns);
}

void reportRuns(const char* title, const char* name, const char* baseline,
                const std::map<int, std::vector<double>>& measured,
                const std::map<int, std::vector<double>>& baselines) {
  if (measured.empty()) return;
  QFile loadavg(QStringLiteral("/proc/loadavg"));
  const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine().trimmed() : QByteArray("?");
  std::printf("\n== %s: min / median / max of each run's median (load %s)\n", title, load.constData());
  for (const auto& [n, runs] : measured) {
    const auto found = baselines.find(n);
    const std::vector<double> base = found == baselines.end() ? std::vector<double>() : found->second;
    auto line = [](const std::vector<double>& v) {
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      if (s.empty()) return std::string("-");
      char text[96];
      std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", s.front(), medianOf(s), s.back());
      return std::string(text);
    };
    std::printf("%s/%d  %zu runs: %s ms   baseline (%s) %s ms   ratio of medians %.2fx\n", name, n, runs.size(),
                line(runs).c_str(), baseline, line(base).c_str(), medianOf(runs) / medianOf(base));
  }
}

void reportSaveRuns() {
  if (saveRuns.empty()) return;
  QFile loadavg(QStringLiteral("/proc/loadavg"));
  const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine().trimmed() : QByteArray("?");
  std::printf("\n== save -> row repainted, the whole wait: min / median / max of each run's median (load %s)\n",
              load.constData());
  for (const auto& [n, runs] : saveRuns) {
    const std::vector<double>& base = saveBaselineRuns[n];
    auto line = [](const std::vector<double>& v) {
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      if (s.empty()) return std::string("-");
      char text[96];
      std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", s.front(), medianOf(s), s.back());
      return std::string(text);
    };
    std::printf("SaveRowPainted/%d  %zu runs: %s ms   baseline (QStandardItemModel row in a QListView) "
                "%s ms   ratio of medians %.2fx\n",
                n, runs.size(), line(runs).c_str(), line(base).c_str(), medianOf(runs) / medianOf(base));
  }
}

// ---------------------------------------------------------------------------------------------------- probes
// Run in a fresh process (the benchmark starts itself with --probe=...), so that memory is measured alone.

int probeSeed(int n) {
  openBackend(dbPathFor(n));
  testsupport::run(seed(n));
  firebase::FirebaseApp::setDefault(nullptr);
  return 0;
}

int probeRss(const QString& what, int n) {
  openSignedIn(dbPathFor(n));
  Session session;
  Window w;
  if (what == QStringLiteral("screen")) {
    showScreen(w, session);
  } else {
    auto* model = new QStringListModel(session.names(), &w.window);
    showListView(w, model);
  }
  drain();
  std::printf("rss_mb=%.1f\n", rssMegabytes());
  return 0;
}

int probeNavigation(int n) {
  openSignedIn(dbPathFor(n));
  QWidget window;
  window.resize(kWindow);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* root = new Marvilo(std::make_unique<cells::Container>());
  layout->addWidget(root);
  window.show();
  router::Router& router = *root->container().read(approuter::routerProvider);
  auto fichelasShown = [&] {
    const auto screens = window.findChildren<fichelas::FichelasScreen*>();
    return screens.size() == 1 && screens.first()->isVisible() && !screens.first()->isLoadingShown();
  };
  // The templates screen counts once it shows its cards, not merely once the fichelas screen is gone.
  auto templatesShown = [&] {
    const auto screens = window.findChildren<templates::TemplatesListScreen*>();
    return screens.size() == 1 && screens.first()->isVisible() && !screens.first()->cards().isEmpty() &&
           !fichelasShown();
  };
  if (!waitUntil([&] { return router.location() == QStringLiteral("/fichelas") && fichelasShown(); },
                 std::chrono::seconds(60))) {
    std::fprintf(stderr, "the application did not reach the fichelas screen (at %s)\n",
                 qPrintable(router.location()));
    return 1;
  }
  paint(&window);
  std::vector<double> times;
  std::vector<double> toFichelasTimes;
  std::vector<double> toTemplatesTimes;
  double rssAt20 = 0;
  for (int i = 0; i < kNavigations; ++i) {
    const bool toFichelas = i % 2 == 1;
    const QString path = toFichelas ? QStringLiteral("/fichelas") : QStringLiteral("/templates");
    const double start = nowSeconds();
    router.go(path);
    if (!waitUntil(
            [&] { return router.location() == path && (toFichelas ? fichelasShown() : templatesShown()); })) {
      return 1;
    }
    paint(&window);
    times.push_back(nowSeconds() - start);
    (toFichelas ? toFichelasTimes : toTemplatesTimes).push_back(times.back());
    if (i + 1 == 20) rssAt20 = rssMegabytes();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] * 1e3;
  };
  std::printf("median_ms=%.2f\nfichelas_ms=%.2f\ntemplates_ms=%.2f\nrss20_mb=%.1f\nrss_mb=%.1f\n",
              median(times), median(toFichelasTimes), median(toTemplatesTimes), rssAt20, rssMegabytes());
  return 0;
}

std::map<QString, double> runProbe(const QStringList& args) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The probe opens the files this process seeded, not a temporary folder of its own.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MARVILO_SCALE_BENCH_DATA"), dataFolder());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), args);
  child.waitForFinished(-1);
  std::map<QString, double> out;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) out[QString::fromLatin1(line.left(eq))] = line.mid(eq + 1).toDouble();
  }
  if (child.exitCode() != 0) out[QStringLiteral("failed")] = 1;
  return out;
}

void Rss(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useData(n);
  std::map<QString, double> probe;
  for (auto _ : state) probe = runProbe({"--probe=rss-screen", QStringLiteral("--n=%1").arg(n)});
  state.counters["rss_mb"] = probe[QStringLiteral("rss_mb")];
}

void Baseline_Rss(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useData(n);
  std::map<QString, double> probe;
  for (auto _ : state) probe = runProbe({"--probe=rss-list", QStringLiteral("--n=%1").arg(n)});
  state.counters["rss_mb"] = probe[QStringLiteral("rss_mb")];
}

// One navigation run per size, shared by the figure and its baseline (the same process after its 20th).
const std::map<QString, double>& navigationProbe(int n) {
  static std::map<int, std::map<QString, double>> runs;
  auto it = runs.find(n);
  if (it == runs.end())
    it = runs.emplace(n, runProbe({"--probe=navigate", QStringLiteral("--n=%1").arg(n)})).first;
  return it->second;
}

double valueOf(const std::map<QString, double>& probe, const char* key) {
  const auto it = probe.find(QString::fromLatin1(key));
  return it == probe.end() ? 0 : it->second;
}

void Navigation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useData(n);
  for (auto _ : state) navigationProbe(n);
  state.counters["median_ms"] = valueOf(navigationProbe(n), "median_ms");
  state.counters["fichelas_ms"] = valueOf(navigationProbe(n), "fichelas_ms");
  state.counters["templates_ms"] = valueOf(navigationProbe(n), "templates_ms");
  state.counters["rss_mb"] = valueOf(navigationProbe(n), "rss_mb");
  state.counters["failed"] = valueOf(navigationProbe(n), "failed");
}

void Baseline_Navigation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useData(n);
  for (auto _ : state) navigationProbe(n);
  state.counters["median_ms"] = valueOf(navigationProbe(n), "median_ms");
  state.counters["rss_mb"] = valueOf(navigationProbe(n), "rss20_mb");
  state.counters["failed"] = valueOf(navigationProbe(n), "failed");
}

// Takes "--<name>=<value>" out of the arguments (google benchmark refuses options it does not know).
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

std::vector<int> sizesFrom(int& argc, char** argv) {
  const QString option = takeOption(argc, argv, QStringLiteral("sizes"));
  if (option.isEmpty()) return {10'000, 50'000};
  std::vector<int> sizes;
  for (const QString& s : option.split(QLatin1Char(','), Qt::SkipEmptyParts)) sizes.push_back(s.toInt());
  return sizes;
}

// --iterations=N: every timed figure over N iterations (a quicker, rougher run).
int iterationsOverride = 0;
// --save-runs=N: runs of SaveRowPainted and its baseline (at least 3).
int saveRunCount = 3;
// --start-runs=N: runs of SignedInStart and its baseline (at least 3); --start-iterations=N starts in each.
int startRunCount = 3;
int startIterations = 5;
// --log-runs=N: runs of LogOpenedCold and its baseline (at least 3).
int logRunCount = 3;

void registerAll(const std::vector<int>& sizes) {
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> timed[] = {
      {"ShowScreen", ShowScreen},
      {"Baseline_ShowScreen", Baseline_ShowScreen},
      {"ShowScreenCold", ShowScreenCold},
      {"Baseline_ShowScreenCold", Baseline_ShowScreenCold},
      {"Baseline_ColdListStall", Baseline_ColdListStall},
      {"ColdListStall", ColdListStall},
      {"SearchKeystroke", SearchKeystroke},
      {"Baseline_SearchKeystroke", Baseline_SearchKeystroke},
      {"ClearSearch", ClearSearch},
      {"Baseline_ClearSearch", Baseline_ClearSearch},
      {"RowUpdate", RowUpdate},
      {"Baseline_RowUpdate", Baseline_RowUpdate},
  };
  for (const int n : sizes) {
    const int showIterations = n > 20'000 ? 3 : 5;
    for (const auto& [name, fn] : timed) {
      auto* b =
          benchmark::RegisterBenchmark(name, fn)->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond);
      const bool show = QByteArray(name).contains("ShowScreen") || QByteArray(name).contains("Stall");
      b->Iterations(iterationsOverride > 0 ? iterationsOverride : show ? showIterations : 20);
    }
    benchmark::RegisterBenchmark("Rss", Rss)->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Baseline_Rss", Baseline_Rss)
        ->Arg(n)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  // Baseline and measure interleaved, run after run, each run in a folder of its own.
  for (const int n : sizes) {
    for (int run = 0; run < saveRunCount; ++run) {
      for (const auto& [name, fn] : {std::pair<const char*, void (*)(benchmark::State&)>{
                                         "Baseline_SaveRowPainted", Baseline_SaveRowPainted},
                                     {"SaveRowPainted", SaveRowPainted}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Args({n, run})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterationsOverride > 0 ? iterationsOverride : 20);
      }
    }
  }
  for (const int n : sizes) {
    for (int run = 0; run < logRunCount; ++run) {
      for (const auto& [name, fn] : {std::pair<const char*, void (*)(benchmark::State&)>{
                                         "Baseline_LogOpenedCold", Baseline_LogOpenedCold},
                                     {"LogOpenedCold", LogOpenedCold}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Args({n, run})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterationsOverride > 0 ? iterationsOverride : 5);
      }
    }
  }
  for (const int n : sizes) {
    for (int run = 0; run < startRunCount; ++run) {
      for (const auto& [name, fn] : {std::pair<const char*, void (*)(benchmark::State&)>{
                                         "Baseline_SignedInStart", Baseline_SignedInStart},
                                     {"SignedInStart", SignedInStart}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Args({n, run})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(startIterations);
      }
    }
  }
  std::vector<int> navigation{1'000};
  if (!sizes.empty() && sizes.front() != 1'000) navigation.push_back(sizes.front());
  for (const int n : navigation) {
    benchmark::RegisterBenchmark("Navigation", Navigation)
        ->Arg(n)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Baseline_Navigation", Baseline_Navigation)
        ->Arg(n)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

void describe(const std::string& name, const benchratio::Figure& f, const benchratio::Figure& base) {
  const std::string shown = name.substr(0, name.find("/iterations"));
  auto counter = [](const benchratio::Figure& fig, const char* key) {
    const auto it = fig.counters.find(key);
    return it == fig.counters.end() ? 0.0 : it->second;
  };
  if (name.rfind("Rss/", 0) == 0) {
    std::printf(
        "%-22s screen shown %7.1f MB   baseline (QListView over the same rows) %7.1f MB   ratio %5.1fx\n",
        shown.c_str(), counter(f, "rss_mb"), counter(base, "rss_mb"),
        counter(f, "rss_mb") / counter(base, "rss_mb"));
  } else if (name.rfind("Navigation/", 0) == 0) {
    std::printf(
        "%-22s median %7.2f ms per navigation%s (to the fichelas %.2f ms, to the templates %.2f ms)   RSS "
        "after "
        "%d %7.1f MB   baseline (after 20) %7.1f MB   growth %+.1f MB\n",
        shown.c_str(), counter(f, "median_ms"), counter(f, "failed") > 0 ? " (FAILED)" : "",
        counter(f, "fichelas_ms"), counter(f, "templates_ms"), kNavigations, counter(f, "rss_mb"),
        counter(base, "rss_mb"), counter(f, "rss_mb") - counter(base, "rss_mb"));
  } else {
    const bool row = name.rfind("RowUpdate/", 0) == 0;
    std::printf("%-22s %9.2f ms   baseline %9.2f ms   ratio %6.2fx", shown.c_str(), f.seconds * 1e3,
                base.seconds * 1e3, f.seconds / base.seconds);
    if (row) std::printf("   (from the save, with the live query: %.2f ms)", counter(f, "total_ms"));
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  theme::AppTypography::registerFonts();
  theme::AppTheme::light().applyTo(app);

  QString probe;
  int probeSize = 0;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith(QStringLiteral("--probe="))) probe = arg.mid(8);
    if (arg.startsWith(QStringLiteral("--n="))) probeSize = arg.mid(4).toInt();
  }
  if (probe == QStringLiteral("rss-screen")) return probeRss(QStringLiteral("screen"), probeSize);
  if (probe == QStringLiteral("rss-list")) return probeRss(QStringLiteral("list"), probeSize);
  if (probe == QStringLiteral("navigate")) return probeNavigation(probeSize);
  if (probe == QStringLiteral("seed")) return probeSeed(probeSize);

  iterationsOverride = takeOption(argc, argv, QStringLiteral("iterations")).toInt();
  saveRunCount = std::max(3, takeOption(argc, argv, QStringLiteral("save-runs")).toInt());
  startRunCount = std::max(3, takeOption(argc, argv, QStringLiteral("start-runs")).toInt());
  logRunCount = std::max(3, takeOption(argc, argv, QStringLiteral("log-runs")).toInt());
  if (const int i = takeOption(argc, argv, QStringLiteral("start-iterations")).toInt(); i > 0) startIterations = i;
  registerAll(sizesFrom(argc, argv));
  const int status = benchratio::runWithRatios(argc, argv, describe);
  reportSaveRuns();
  reportRuns("print log opened cold (fichelas list not loaded, file opened afresh) -> rows painted",
             "LogOpenedCold", "the same query in a QListView", logRuns, logBaselineRuns);
  reportRuns("print log opened cold: the UI thread's longest stall meanwhile", "LogOpenedCold/stall",
             "the same query in a QListView", logStallRuns, logBaselineStallRuns);
  reportRuns("signed-in start -> fichelas list's first rows painted, a fresh process", "SignedInStart",
             "bare Qt window to its first paint", startRuns, startBaselineRuns);
  firebase::FirebaseApp::setDefault(nullptr);
  return status;
}
