// The print log at a real team's scale: 100,000 log entries over 200 templates, 1,000 fichelas and a few
// printers, in the embedded store's SQLite file, seeded through the repositories (templates, fichelas,
// printers) and the store (log entries). Each figure stands beside a baseline measured in the same run:
// - opening the log screen until its rows are painted, against the same store query shown in a plain
//   QListView (the query alone is reported too, so the screen's own share can be told apart);
// - applying a template filter, against the same filtered query shown in the plain QListView;
// - one print's log write after the log screen was opened and closed, against the same write before the log
//   screen was ever opened;
// - leaving the log and coming back, against the same with the plain QListView page (time and RSS growth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "event_loop.h"
#include "features/auth/data/auth_providers.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/print_providers.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/printlog/presentation/print_log_screen.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"
#include "platform/firebase/firebase_app.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "ratio_reporter.h"
#include "shared/core/app_context.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"

namespace {

using core::AppContext;

constexpr int kLogEntries = 100'000;
constexpr int kTemplates = 200;
// The workspace's fichelas (MARVILO_LOG_BENCH_FICHELAS, default 1,000): the log names only those in view, so
// opening it should not grow with this.
const int kFichelas = [] {
  const int n = qEnvironmentVariableIntValue("MARVILO_LOG_BENCH_FICHELAS");
  return n > 0 ? n : 1'000;
}();
constexpr int kPrinters = 5;

// ---- event-loop helpers ----

template <typename T>
QCoro::Task<void> into(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error) {
  try {
    out = co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
}
QCoro::Task<void> intoVoid(QCoro::Task<void> task, std::exception_ptr& error) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
}
template <typename T>
T run(QCoro::Task<T>&& task) {
  std::optional<T> out;
  std::exception_ptr error;
  QCoro::waitFor(into(std::move(task), out, error));
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}
void runVoid(QCoro::Task<void>&& task) {
  std::exception_ptr error;
  QCoro::waitFor(intoVoid(std::move(task), error));
  if (error) std::rethrow_exception(error);
}

bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  return benchloop::waitUntil(done, timeout);
}
void drain() { benchloop::drain(3); }
// Lets `ms` of real time pass with the event loop running (timers fire).
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

double rssMb() { return benchloop::rssMegabytes(); }

// ---- the seeded world ----

struct World {
  QTemporaryDir dir;
  std::shared_ptr<firebase::FirebaseApp> app;
  std::shared_ptr<firestore::Firestore> store;
  QString uid;
  QString workspaceId;
  QStringList templateIds;
  QStringList templateNames;
  QList<fichelas::LabelFichela> fichelas;
  QStringList printerIds;
  QWidget window;
  QVBoxLayout* layout = nullptr;
};
World* world = nullptr;

QString longish(const QString& stem, int i) {
  static const QStringList words{"Etiqueta", "gôndola", "Caixa", "master", "Pallet",  "Exportação",
                                 "Câmara",   "fria",    "Lote",  "Frágil", "Depósito"};
  return QStringLiteral("%1 %2 %3 %4")
      .arg(stem, words[i % words.size()], words[(i / 7) % words.size()])
      .arg(i);
}

std::unique_ptr<cells::Container> readyContainer();

void seed(World& w) {
  firebase::EmbeddedSettings settings;
  settings.databasePath = w.dir.filePath(QStringLiteral("marvilo.db"));
  settings.hashLimits = firebaseauth::PasswordHashLimits::minimum();
  w.app = run(firebase::FirebaseApp::openEmbedded(settings));
  firebase::FirebaseApp::setDefault(w.app);
  w.store = std::shared_ptr<firestore::Firestore>(w.app, &w.app->firestore());
  const QString prefsPath = w.dir.filePath(QStringLiteral("preferences.json"));
  platformservices::registerPreferencesStore([prefsPath] {
    static std::shared_ptr<prefs::PrefsStore> store = prefs::PrefsStore::open(prefsPath);
    return store;
  });

  const auto credential = run(w.app->auth().createUserWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                           QStringLiteral("s3nha forte!")));
  w.uid = credential.user->uid;
  firestore::Map profile{{"nome", QStringLiteral("Ana Souza")}, {"email", QStringLiteral("ana@example.com")}};
  runVoid(w.store->collection(QStringLiteral("users"))
              .doc(w.uid)
              .set(std::move(profile), firestore::SetOptions::mergeAll()));
  w.workspaceId =
      run(workspace::WorkspaceRepository(w.store).createWorkspace(QStringLiteral("Galpão"), w.uid))
          .workspace.id;

  // The shapes of the lists the log names things from (templates, printers, members) are defined while the
  // file is small, as a team's were long before it held this much: a shape's first query fills its index from
  // every stored document (about 100 ms at 150,000), and on a file just opened waits for its check first.
  // Left to the first timed open, that one-off was most of the mean at 50,000 fichelas.
  {
    auto container = readyContainer();
    auto* screen = new printlog::PrintLogScreen(AppContext{container.get(), nullptr});
    if (!waitUntil([&] { return screen->view() != printlog::PrintLogScreen::View::Loading; }))
      std::fprintf(stderr, "the log never left its loading state\n");
    delete screen;
    container.reset();
    drain();
  }

  templates::TemplateRepository templates(*w.store);
  for (int i = 0; i < kTemplates; ++i) {
    const QString nome = longish(QStringLiteral("Template"), i);
    const templates::LabelTemplate t = run(templates.createTemplate(
        w.workspaceId, w.uid, nome, QStringLiteral("^XA^FO10,10^FD{{produto}}^FS^XZ"),
        {templates::TemplateVariable::create(QStringLiteral("produto"))}, templates::LabelDimensions{}));
    w.templateIds << t.id;
    w.templateNames << nome;
  }
  fichelas::FichelaRepository fichelas(*w.store);
  for (int i = 0; i < kFichelas; ++i) {
    fichelas::ValoresMap valores{{QStringLiteral("produto"), QStringLiteral("Produto %1").arg(i)}};
    w.fichelas << run(fichelas.createFichela(w.workspaceId, w.uid, longish(QStringLiteral("Fichela"), i),
                                             w.templateIds[i % kTemplates], {}, std::optional(valores)));
  }
  impressoras::ImpressoraRepository impressoras(w.store);
  for (int i = 0; i < kPrinters; ++i) {
    w.printerIds << run(impressoras.createImpressora(QStringLiteral("Zebra balcão %1").arg(i),
                                                     QStringLiteral("ZD220"),
                                                     QStringLiteral("0x0A5F:0x012%1").arg(i), w.workspaceId))
                        .id;
  }

  // The store defines the index of a query shape when a query of that shape first runs, filling it from
  // every stored entry (seconds at 100,000), and every write keeps it from then on. The log was opened and
  // filtered long before it held this many entries: its shapes are defined first, and no timed run pays it.
  const printlog::PrintLogRepository repository(w.store);
  printlog::PrintLogFilters byUser;
  byUser.userId = w.uid;
  printlog::PrintLogFilters byTemplate;
  byTemplate.templateId = w.templateIds.front();
  for (const printlog::PrintLogFilters& filters : {printlog::PrintLogFilters::empty(), byUser, byTemplate})
    (void)run(repository.watchQuery(filters, w.workspaceId).get());

  // The log: one attempt a minute up to now, in batches of 1,000 documents.
  std::mt19937 rng(7);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const QString otherUid = QStringLiteral("uid-de-ex-membro");
  std::vector<firestore::Write> writes;
  for (int i = 0; i < kLogEntries; ++i) {
    const fichelas::LabelFichela& f = w.fichelas[static_cast<qsizetype>(rng() % w.fichelas.size())];
    const bool failed = rng() % 8 == 0;
    firestore::Map data{
        {"workspace_id", w.workspaceId},
        {"user_id", rng() % 10 == 0 ? otherUid : w.uid},
        {"timestamp", firestore::Timestamp{now - 60LL * (kLogEntries - i) - 60, 0}},
        {"fichela_id", f.id},
        {"fichela_version_id", f.versaoAtual},
        {"template_id", f.templateId},
        {"template_version_id", QStringLiteral("tv")},
        {"impressora_id", w.printerIds[static_cast<qsizetype>(rng() % w.printerIds.size())]},
        {"quantidade", firestore::Value(static_cast<std::int64_t>(1 + rng() % 12))},
        {"status", failed ? QStringLiteral("falha") : QStringLiteral("sucesso")},
    };
    if (failed) data.set("motivo_falha", QStringLiteral("Impressora não encontrada"));
    if (rng() % 6 == 0) data.set("reimpressao_de", firestore::paths::newId());
    writes.push_back(firestore::Write{firestore::Write::Kind::Set,
                                      QStringLiteral("print_log/") + firestore::paths::newId(),
                                      std::move(data)});
    if (writes.size() == 1000) runVoid(w.store->commit(std::exchange(writes, {})));
  }
  if (!writes.empty()) runVoid(w.store->commit(std::exchange(writes, {})));

  theme::AppTypography::registerFonts();
  theme::AppTheme::light().applyTo(*qApp);
  w.window.resize(1280, 720);
  w.layout = new QVBoxLayout(&w.window);
  w.layout->setContentsMargins(0, 0, 0, 0);
  w.window.show();
  drain();
}

// A container whose session is ready: the user signed in and the workspace active, nothing else built.
std::unique_ptr<cells::Container> readyContainer() {
  auto c = std::make_unique<cells::Container>();
  const bool ready = waitUntil([&] {
    const auto active = workspace::activeWorkspaceOf(c->read(workspace::activeWorkspaceProvider));
    return active && active->workspace.id == world->workspaceId;
  });
  if (!ready) std::fprintf(stderr, "the workspace never became active\n");
  return c;
}

void paintNow() { world->window.repaint(); }

bool listShown(printlog::PrintLogScreen* screen) {
  return screen->view() == printlog::PrintLogScreen::View::List && screen->rowIds().size() > 0;
}

QStringList rowTextsOf(const QList<printlog::PrintLogRecord>& records) {
  QStringList texts;
  texts.reserve(records.size());
  for (const printlog::PrintLogRecord& r : records)
    texts << r.fichelaId + QStringLiteral(" · ") + r.templateId + QStringLiteral(" · qtd ") +
                 QString::number(r.quantidade);
  return texts;
}

// ---- opening the log ----

void OpenLog(benchmark::State& state) {
  for (auto _ : state) {
    auto container = readyContainer();
    QElapsedTimer t;
    t.start();
    auto* screen = new printlog::PrintLogScreen(AppContext{container.get(), nullptr});
    world->layout->addWidget(screen);
    if (!waitUntil([&] { return listShown(screen); })) state.SkipWithError("the log never showed its rows");
    paintNow();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    state.counters["rows"] = static_cast<double>(screen->rowIds().size());
    delete screen;
    container.reset();
    drain();
  }
}

void Baseline_OpenLog(benchmark::State& state) {
  printlog::PrintLogRepository repository(world->store);
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const firestore::QuerySnapshot snapshot =
        run(repository.watchQuery(printlog::PrintLogFilters::empty(), world->workspaceId).get());
    auto* model = new QStringListModel(rowTextsOf(printlog::PrintLogRepository::recordsOf(snapshot)));
    auto* view = new QListView;
    view->setModel(model);
    model->setParent(view);
    world->layout->addWidget(view);
    drain();
    paintNow();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    delete view;
    drain();
  }
}

// The store's part of both: the same query alone.
void LogQueryAlone(benchmark::State& state) {
  printlog::PrintLogRepository repository(world->store);
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const firestore::QuerySnapshot snapshot =
        run(repository.watchQuery(printlog::PrintLogFilters::empty(), world->workspaceId).get());
    benchmark::DoNotOptimize(printlog::PrintLogRepository::recordsOf(snapshot).size());
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
}

// ---- applying a filter ----

void ApplyFilter(benchmark::State& state) {
  auto container = readyContainer();
  container->notifier(printlog::printLogFiltersProvider).clear();
  auto* screen = new printlog::PrintLogScreen(AppContext{container.get(), nullptr});
  world->layout->addWidget(screen);
  if (!waitUntil([&] { return listShown(screen) && screen->templateFilter()->count() == kTemplates + 1; }))
    state.SkipWithError("the log never showed its rows");
  drain();
  int k = 0;
  for (auto _ : state) {
    const QString templateId = world->templateIds[k++ % 7];
    QComboBox* combo = screen->templateFilter();
    const int index = combo->findData(templateId);
    const QStringList before = screen->rowIds();
    QElapsedTimer t;
    t.start();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
    if (!waitUntil([&] {
          return screen->view() != printlog::PrintLogScreen::View::Loading && screen->rowIds() != before;
        }))
      state.SkipWithError("the filter never applied");
    paintNow();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    state.counters["rows"] = static_cast<double>(screen->rowIds().size());
  }
  delete screen;
  container->notifier(printlog::printLogFiltersProvider).clear();
  container.reset();
  drain();
}

void Baseline_ApplyFilter(benchmark::State& state) {
  printlog::PrintLogRepository repository(world->store);
  auto* model = new QStringListModel;
  auto* view = new QListView;
  view->setModel(model);
  model->setParent(view);
  world->layout->addWidget(view);
  drain();
  int k = 0;
  for (auto _ : state) {
    printlog::PrintLogFilters filters;
    filters.templateId = world->templateIds[k++ % 7];
    QElapsedTimer t;
    t.start();
    const firestore::QuerySnapshot snapshot = run(repository.watchQuery(filters, world->workspaceId).get());
    model->setStringList(rowTextsOf(printlog::PrintLogRepository::recordsOf(snapshot)));
    drain();
    paintNow();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
  delete view;
  drain();
}

// ---- a print's log write ----

printlog::PrintLogEntry sampleEntry() {
  const fichelas::LabelFichela& f = world->fichelas.front();
  return printlog::PrintLogEntry{world->workspaceId,
                                 f.id,
                                 f.versaoAtual,
                                 f.templateId,
                                 QStringLiteral("tv"),
                                 world->printerIds.front(),
                                 1,
                                 printlog::PrintLogStatus::sucesso,
                                 world->uid,
                                 std::nullopt,
                                 std::nullopt};
}

// Awaits the write and then lets the UI thread handle what it set off (live results, recomputed cells).
double timedWrite(cells::Container& container) {
  const std::shared_ptr<printlog::PrintLogWriter> writer = container.read(print::printLogWriterProvider);
  QElapsedTimer t;
  t.start();
  runVoid(writer->record(sampleEntry()));
  drain();
  return t.nsecsElapsed() / 1e9;
}

void LogWrite_AfterTheLogWasOpenedAndClosed(benchmark::State& state) {
  auto container = readyContainer();
  auto* screen = new printlog::PrintLogScreen(AppContext{container.get(), nullptr});
  world->layout->addWidget(screen);
  if (!waitUntil([&] { return listShown(screen); })) state.SkipWithError("the log never showed its rows");
  delete screen;
  // Longer than any keep-alive of cells that nothing watches any more.
  spin(6000);
  for (auto _ : state) state.SetIterationTime(timedWrite(*container));
  container.reset();
  drain();
}

void Baseline_LogWrite_AfterTheLogWasOpenedAndClosed(benchmark::State& state) {
  auto container = readyContainer();
  for (auto _ : state) state.SetIterationTime(timedWrite(*container));
  container.reset();
  drain();
}

// ---- leaving the log and coming back ----

constexpr int kNavigations = 40;

// Times `roundTrip` (there and back) per navigation, and the resident memory it leaves behind. One round
// first, so caches that are filled once are not counted as growth.
void measureNavigation(benchmark::State& state, const std::function<void()>& roundTrip) {
  roundTrip();
  const double rssBefore = rssMb();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kNavigations; ++i) roundTrip();
    state.SetIterationTime(t.nsecsElapsed() / 1e9 / kNavigations);
  }
  state.counters["rss_mb"] = rssMb();
  state.counters["rss_growth_kb_per_nav"] =
      (rssMb() - rssBefore) * 1024 / (kNavigations * state.iterations());
}

void Navigation(benchmark::State& state) {
  auto container = readyContainer();
  auto roundTrip = [&] {
    auto* screen = new printlog::PrintLogScreen(AppContext{container.get(), nullptr});
    world->layout->addWidget(screen);
    waitUntil([&] { return listShown(screen); });
    paintNow();
    delete screen;
    auto* away = new QWidget;
    world->layout->addWidget(away);
    drain();
    paintNow();
    delete away;
  };
  measureNavigation(state, roundTrip);
  container.reset();
  drain();
}

void Baseline_Navigation(benchmark::State& state) {
  printlog::PrintLogRepository repository(world->store);
  auto roundTrip = [&] {
    const firestore::QuerySnapshot snapshot =
        run(repository.watchQuery(printlog::PrintLogFilters::empty(), world->workspaceId).get());
    auto* model = new QStringListModel(rowTextsOf(printlog::PrintLogRepository::recordsOf(snapshot)));
    auto* view = new QListView;
    view->setModel(model);
    model->setParent(view);
    world->layout->addWidget(view);
    drain();
    paintNow();
    delete view;
    auto* away = new QWidget;
    world->layout->addWidget(away);
    drain();
    paintNow();
    delete away;
  };
  measureNavigation(state, roundTrip);
}

BENCHMARK(LogQueryAlone)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_OpenLog)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLog)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_ApplyFilter)->Iterations(14)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyFilter)->Iterations(14)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_LogWrite_AfterTheLogWasOpenedAndClosed)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogWrite_AfterTheLogWasOpenedAndClosed)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_Navigation)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Navigation)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QCoreApplication::setApplicationName(QStringLiteral("marvilo-print-log-bench"));
  World w;
  world = &w;
  QElapsedTimer seeding;
  seeding.start();
  seed(w);
  std::printf("seeded %d log entries, %d templates, %d fichelas, %d printers in %.1f s\n", kLogEntries,
              kTemplates, kFichelas, kPrinters, seeding.elapsed() / 1000.0);
  const int code = benchratio::runWithRatios(
      argc, argv, [](const std::string& name, const benchratio::Figure& f, const benchratio::Figure& b) {
        std::printf("%-45s %9.2f ms   baseline %9.2f ms   ratio %6.2f", name.c_str(), f.seconds * 1e3,
                    b.seconds * 1e3, f.seconds / b.seconds);
        if (f.counters.count("rss_growth_kb_per_nav"))
          std::printf("   RSS growth %.1f KB/navigation (baseline %.1f)",
                      f.counters.at("rss_growth_kb_per_nav"), b.counters.at("rss_growth_kb_per_nav"));
        std::printf("\n");
      });
  world = nullptr;
  return code;
}
