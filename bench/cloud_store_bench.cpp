// The cloud store on the Firestore emulator against bare gRPC calls of the same kind, in the same run:
//   point read          store get()                       vs BatchGetDocuments on the generated stub
//   transaction commit  store runTransaction(read, write) vs the same two calls (BatchGetDocuments, then
//                                                            Commit with the read's precondition) bare
//   commit -> live event  a write through one store until another store's listener delivers it, vs a bare
//                        Commit until a bare Listen stream reaches its next consistent point
//   the application's query  the fichelas list's own live query (one workspace's fichelas ordered by name) at
//                        1,000 and 10,000 documents: a bare Commit that renames one fichela until the store's
//                        listener delivers, vs until a bare Listen stream on the same query is consistent
//                        again. Each size in a project of its own; the two sides alternate in blocks, round
//                        after round (the first block of each round swaps sides), after one warm-up block
//                        each; the client's CPU per event (this process, all threads) and the emulator's
//                        (apart) are counted over the same spans. Before the listener merged changes into its
//                        result (measured with the application, release build): 76 / 414 ms per event at
//                        1,000 / 10,000 documents, client CPU 37-40 / 544-555 ms per event; this bench's
//                        earlier figure, 6.7 ms, was taken on 120 documents without a filter, baseline always
//                        first.
//                        With this bench (3 runs each, machine load 17-22 on 8 cores), client CPU per event,
//                        median of the runs' medians, before / after the merge: 1,000 documents 35.8 / 15.8 ms
//                        (bare gRPC 6.5-7.7), 10,000 documents 456 / 98.5 ms (bare 53-66); commit -> event
//                        at 10,000 documents 705 / 301 ms (bare 294-368 ms).
//   `--app-query-only` runs only that part; MARVILO_BENCH_APP_QUERY_SIZES (default "1000,10000") and
//   MARVILO_BENCH_APP_QUERY_ROUNDS (default 5) choose its sizes and rounds.
// The benchmark starts the emulators itself (scripts/emulators.sh) and stops them at the end; without Java
// or the emulator's JAR it says so and measures nothing.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <grpcpp/grpcpp.h>

#include "google/firestore/v1/firestore.grpc.pb.h"
#include "platform/firebase/cloud/cloud_firestore.h"
#include "ratio_reporter.h"

namespace {

namespace v1 = google::firestore::v1;
using firestore::CloudFirestore;
using firestore::DocumentReference;
using firestore::DocumentSnapshot;
using firestore::Map;

QString g_host;
const QString kProject = QStringLiteral("demo-bench");
const std::string kDatabase = "projects/demo-bench/databases/(default)";
const std::string kDocuments = kDatabase + "/documents";

Map sampleDocument(int i) {
  return Map{{"workspace_id", "w1"},
             {"nome", QStringLiteral("Etiqueta %1").arg(i)},
             {"numero_versao_atual", i},
             {"largura", 101.6},
             {"ativo", true}};
}

std::unique_ptr<CloudFirestore> openStore() {
  firestore::CloudOptions o;
  o.host = g_host;
  o.emulator = true;
  o.projectId = kProject;
  return CloudFirestore::create(o);
}

// The bare side: the generated stub with the headers and deadline the store sends.
class Bare {
 public:
  explicit Bare(const std::string& project = "demo-bench")
      : channel_(grpc::CreateChannel(g_host.toStdString(), grpc::InsecureChannelCredentials())),
        stub_(v1::Firestore::NewStub(channel_)),
        database_("projects/" + project + "/databases/(default)"),
        params_("database=projects%2F" + project + "%2Fdatabases%2F%28default%29") {}

  void prepare(grpc::ClientContext& ctx) const {
    ctx.AddMetadata("google-cloud-resource-prefix", database_);
    ctx.AddMetadata("x-goog-request-params", params_);
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  }
  const std::string& database() const { return database_; }

  // One document by name; its update time (none when missing).
  std::optional<google::protobuf::Timestamp> read(const std::string& name, v1::Document* out) {
    grpc::ClientContext ctx;
    prepare(ctx);
    v1::BatchGetDocumentsRequest request;
    request.set_database(database_);
    request.add_documents(name);
    auto reader = stub_->BatchGetDocuments(&ctx, request);
    v1::BatchGetDocumentsResponse r;
    std::optional<google::protobuf::Timestamp> version;
    while (reader->Read(&r))
      if (r.has_found()) {
        *out = r.found();
        version = r.found().update_time();
      }
    if (!reader->Finish().ok()) throw std::runtime_error("bare read failed");
    return version;
  }

  void commit(v1::CommitRequest request) {
    grpc::ClientContext ctx;
    prepare(ctx);
    request.set_database(database_);
    v1::CommitResponse response;
    const grpc::Status s = stub_->Commit(&ctx, request, &response);
    if (!s.ok()) throw std::runtime_error("bare commit failed: " + s.error_message());
  }

  v1::Firestore::Stub& stub() { return *stub_; }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<v1::Firestore::Stub> stub_;
  std::string database_;
  std::string params_;
};

void fill(v1::Document* doc, const std::string& name, int i) {
  doc->set_name(name);
  auto& f = *doc->mutable_fields();
  f["workspace_id"].set_string_value("w1");
  f["nome"].set_string_value("Etiqueta " + std::to_string(i));
  f["numero_versao_atual"].set_integer_value(i);
  f["largura"].set_double_value(101.6);
  f["ativo"].set_boolean_value(true);
}

constexpr int kDocs = 100;

void seed() {
  auto store = openStore();
  for (int i = 0; i < kDocs; ++i)
    QCoro::waitFor(store->doc(QStringLiteral("fichelas/f%1").arg(i)).set(sampleDocument(i)));
  // The emulator's first reads are slow while its JIT warms up: without this, whichever side runs first pays.
  Bare bare;
  v1::Document doc;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < kDocs; ++i) {
      bare.read(kDocuments + "/fichelas/f" + std::to_string(i), &doc);
      QCoro::waitFor(store->doc(QStringLiteral("fichelas/f%1").arg(i)).get());
    }
  }
}

// ---- point read

void Baseline_PointRead(benchmark::State& state) {
  Bare bare;
  v1::Document doc;
  int i = 0;
  for (auto _ : state)
    if (!bare.read(kDocuments + "/fichelas/f" + std::to_string(i++ % kDocs), &doc))
      state.SkipWithError("document missing");
}
BENCHMARK(Baseline_PointRead)->Unit(benchmark::kMicrosecond);

QCoro::Task<void> readInto(DocumentReference ref, DocumentSnapshot& out) { out = co_await ref.get(); }

void PointRead(benchmark::State& state) {
  auto store = openStore();
  std::vector<DocumentReference> refs;
  for (int i = 0; i < kDocs; ++i) refs.push_back(store->doc(QStringLiteral("fichelas/f%1").arg(i)));
  DocumentSnapshot snap;
  int i = 0;
  for (auto _ : state) {
    QCoro::waitFor(readInto(refs[i++ % kDocs], snap));
    if (!snap.exists) state.SkipWithError("document missing");
  }
}
BENCHMARK(PointRead)->Unit(benchmark::kMicrosecond);

// ---- transaction commit: read one document, write it back changed, commit

void Baseline_TransactionCommit(benchmark::State& state) {
  Bare bare;
  const std::string name = kDocuments + "/counters/bare";
  int n = 0;
  for (auto _ : state) {
    v1::Document doc;
    const auto version = bare.read(name, &doc);
    v1::CommitRequest request;
    v1::Write* w = request.add_writes();
    fill(w->mutable_update(), name, ++n);
    if (version)
      *w->mutable_current_document()->mutable_update_time() = *version;
    else
      w->mutable_current_document()->set_exists(false);
    bare.commit(std::move(request));
  }
}
BENCHMARK(Baseline_TransactionCommit)->Unit(benchmark::kMicrosecond);

void TransactionCommit(benchmark::State& state) {
  auto store = openStore();
  const DocumentReference ref = store->doc(QStringLiteral("counters/store"));
  int n = 0;
  for (auto _ : state) {
    auto fn = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
      const DocumentSnapshot s = co_await tx.get(ref);
      benchmark::DoNotOptimize(s.exists);
      tx.set(ref, sampleDocument(++n));
    };
    QCoro::waitFor(store->runTransaction(fn));
  }
}
BENCHMARK(TransactionCommit)->Unit(benchmark::kMicrosecond);

// ---- commit in one client -> live event in another

constexpr int kLatencySamples = 40;

// Every commit writes a new document, also across repetitions: a write that changes nothing sends no event.
int g_written = 0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Baseline_CommitToLiveEvent(benchmark::State& state) {
  Bare writer;
  Bare listener;
  grpc::ClientContext ctx;
  listener.prepare(ctx);
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(10));
  auto stream = listener.stub().Listen(&ctx);
  v1::ListenRequest add;
  add.set_database(kDatabase);
  add.mutable_add_target()->set_target_id(1);
  add.mutable_add_target()->mutable_query()->set_parent(kDocuments);
  add.mutable_add_target()->mutable_query()->mutable_structured_query()->add_from()->set_collection_id(
      "bare_log");
  stream->Write(add);
  v1::ListenResponse r;
  auto untilConsistent = [&] {
    while (stream->Read(&r))
      if (r.has_target_change() && r.target_change().target_change_type() == v1::TargetChange::NO_CHANGE &&
          r.target_change().target_ids().empty())
        return true;
    return false;
  };
  if (!untilConsistent()) state.SkipWithError("no initial snapshot");
  std::vector<double> samples;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    v1::CommitRequest request;
    const int n = ++g_written;
    fill(request.add_writes()->mutable_update(), kDocuments + "/bare_log/e" + std::to_string(n), n);
    writer.commit(std::move(request));
    if (!untilConsistent()) state.SkipWithError("stream ended");
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  ctx.TryCancel();
  v1::ListenResponse rest;
  while (stream->Read(&rest)) {
  }
  (void)stream->Finish();
  state.counters["median_ms"] = median(samples) * 1e3;
}
BENCHMARK(Baseline_CommitToLiveEvent)
    ->Iterations(kLatencySamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void CommitToLiveEvent(benchmark::State& state) {
  auto writer = openStore();
  auto reader = openStore();
  int events = 0;
  QEventLoop* waiting = nullptr;
  auto registration = reader->collection(QStringLiteral("store_log"))
                          .addSnapshotListener([&](const firestore::QuerySnapshot&) {
                            ++events;
                            if (waiting) waiting->quit();
                          });
  while (events == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::vector<double> samples;
  for (auto _ : state) {
    const int before = events;
    const int n = ++g_written;
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(writer->doc(QStringLiteral("store_log/e%1").arg(n)).set(sampleDocument(n)));
    QEventLoop loop;
    waiting = &loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (events == before) loop.exec();
    waiting = nullptr;
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
    if (events == before) state.SkipWithError("no event within 5 s");
  }
  state.counters["median_ms"] = median(samples) * 1e3;
}
BENCHMARK(CommitToLiveEvent)->Iterations(kLatencySamples)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the application's own live query at 1,000 and 10,000 documents

double processCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

pid_t g_emulatorPid = 0;

// The emulator's CPU time so far (user + system, at the kernel's tick resolution), 0 when unknown.
double emulatorCpuSeconds() {
  if (g_emulatorPid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(g_emulatorPid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Samples {
  std::vector<double> wallMs, cpuMs, emulatorMs;
  void add(double wall, double cpu, double emulator) {
    wallMs.push_back(wall * 1e3);
    cpuMs.push_back(cpu * 1e3);
    emulatorMs.push_back(emulator * 1e3);
  }
};

std::string spread(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", v.front(), v[v.size() / 2], v.back());
  return buf;
}

double medianOf(std::vector<double> v) { return median(std::move(v)); }

// One project holding `size` fichelas of workspace w1 (and a tenth as many of w2), named in another order
// than their ids, written by bare commits of 500.
class AppQueryProject {
 public:
  AppQueryProject(int size, const std::string& project) : size_(size), project_(project), bare_(project) {
    const std::string docs = bare_.database() + "/documents/fichelas/";
    v1::CommitRequest batch;
    auto flush = [&] {
      if (batch.writes_size() == 0) return;
      bare_.commit(std::move(batch));
      batch = v1::CommitRequest();
    };
    const int others = size / 10;
    for (int i = 0; i < size + others; ++i) {
      const bool mine = i < size;
      v1::Document* d = batch.add_writes()->mutable_update();
      d->set_name(docs + id(i));
      fillFichela(d, mine ? "w1" : "w2", nameFor(i), i);
      if (batch.writes_size() == 500) flush();
    }
    flush();
  }

  Bare& bare() { return bare_; }
  const std::string& project() const { return project_; }
  int size() const { return size_; }

  // Renames one fichela of w1, as a save from another client does; the name moves it in the list.
  void renameOne() {
    const int i = static_cast<int>(rng_() % static_cast<unsigned>(size_));
    v1::CommitRequest request;
    v1::Write* w = request.add_writes();
    w->mutable_update()->set_name(bare_.database() + "/documents/fichelas/" + id(i));
    (*w->mutable_update()->mutable_fields())["nome"].set_string_value(
        nameFor(static_cast<int>(rng_() % 1000000)));
    w->mutable_update_mask()->add_field_paths("nome");
    bare_.commit(std::move(request));
  }

  v1::StructuredQuery query() const {
    v1::StructuredQuery q;
    q.add_from()->set_collection_id("fichelas");
    auto* f = q.mutable_where()->mutable_field_filter();
    f->mutable_field()->set_field_path("workspace_id");
    f->set_op(v1::StructuredQuery::FieldFilter::EQUAL);
    f->mutable_value()->set_string_value("w1");
    auto* o = q.add_order_by();
    o->mutable_field()->set_field_path("nome");
    o->set_direction(v1::StructuredQuery::ASCENDING);
    return q;
  }

 private:
  static std::string id(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "f%06d", i);
    return buf;
  }
  static std::string nameFor(int i) { return "Fichela " + std::to_string((i * 7919L) % 1000003); }
  static void fillFichela(v1::Document* d, const std::string& workspace, const std::string& nome, int i) {
    auto& f = *d->mutable_fields();
    f["workspace_id"].set_string_value(workspace);
    f["nome"].set_string_value(nome);
    f["template_id"].set_string_value("tpl1");
    f["versao_atual"].set_string_value("v" + std::to_string(i));
    f["numero_versao_atual"].set_integer_value(1 + i % 7);
    auto* tags = f["tags"].mutable_array_value();
    tags->add_values()->set_string_value("caixa");
    tags->add_values()->set_string_value("setor " + std::to_string(i % 12));
    f["criado_em"].mutable_timestamp_value()->set_seconds(1760000000 + i);
    f["criado_por"].set_string_value("uid-bench");
  }

  int size_;
  std::string project_;
  Bare bare_;
  std::mt19937 rng_{12345};
};

// Bare side: a Listen stream on the query, read on this thread; an event is the next global consistent point.
void bareBlock(AppQueryProject& p, int events, Samples* out) {
  Bare listener(p.project());
  grpc::ClientContext ctx;
  listener.prepare(ctx);
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(30));
  auto stream = listener.stub().Listen(&ctx);
  v1::ListenRequest add;
  add.set_database(listener.database());
  add.mutable_add_target()->set_target_id(1);
  add.mutable_add_target()->mutable_query()->set_parent(listener.database() + "/documents");
  *add.mutable_add_target()->mutable_query()->mutable_structured_query() = p.query();
  stream->Write(add);
  v1::ListenResponse r;
  auto untilConsistent = [&] {
    while (stream->Read(&r))
      if (r.has_target_change() && r.target_change().target_change_type() == v1::TargetChange::NO_CHANGE &&
          r.target_change().target_ids().empty())
        return true;
    return false;
  };
  if (!untilConsistent()) throw std::runtime_error("bare listen: no initial snapshot");
  for (int i = 0; i < events; ++i) {
    const double cpu0 = processCpuSeconds();
    const double emu0 = emulatorCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    p.renameOne();
    if (!untilConsistent()) throw std::runtime_error("bare listen: the stream ended");
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (out) out->add(wall, processCpuSeconds() - cpu0, emulatorCpuSeconds() - emu0);
  }
  ctx.TryCancel();
  v1::ListenResponse rest;
  while (stream->Read(&rest)) {
  }
  (void)stream->Finish();
}

// Store side: the store's listener on the same query, as the fichelas list subscribes it.
void storeBlock(AppQueryProject& p, int events, Samples* out) {
  firestore::CloudOptions o;
  o.host = g_host;
  o.emulator = true;
  o.projectId = QString::fromStdString(p.project());
  auto store = CloudFirestore::create(o);
  int delivered = 0;
  std::size_t lastSize = 0;
  auto registration = store->collection(QStringLiteral("fichelas"))
                          .where(QStringLiteral("workspace_id"), "w1")
                          .orderBy(QStringLiteral("nome"))
                          .addSnapshotListener([&](const firestore::QuerySnapshot& s) {
                            ++delivered;
                            lastSize = s.size();
                          });
  auto waitFor = [&](int n) {
    QElapsedTimer guard;
    guard.start();
    while (delivered < n) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
      if (guard.elapsed() > 60000) throw std::runtime_error("store listen: no event within 60 s");
    }
  };
  waitFor(1);
  if (lastSize != static_cast<std::size_t>(p.size())) throw std::runtime_error("store listen: wrong list");
  for (int i = 0; i < events; ++i) {
    const int before = delivered;
    const double cpu0 = processCpuSeconds();
    const double emu0 = emulatorCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    p.renameOne();
    waitFor(before + 1);
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (out) out->add(wall, processCpuSeconds() - cpu0, emulatorCpuSeconds() - emu0);
  }
  registration.remove();
  QCoreApplication::processEvents();
}

int envInt(const char* name, int fallback) {
  const QByteArray v = qgetenv(name);
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok && n > 0 ? n : fallback;
}

void appQueryEvents() {
  QList<int> sizes;
  for (const QByteArray& part : qgetenv("MARVILO_BENCH_APP_QUERY_SIZES").split(','))
    if (bool ok = false; part.toInt(&ok) > 0 && ok) sizes << part.toInt();
  if (sizes.isEmpty()) sizes = {1000, 10000};
  const int rounds = envInt("MARVILO_BENCH_APP_QUERY_ROUNDS", 5);
  constexpr int kPerBlock = 6;
  const std::string run = std::to_string(QDateTime::currentMSecsSinceEpoch());
  std::printf("\n== the application's live query (one workspace's fichelas by name): commit -> event\n");
  std::printf("   %d rounds x %d events per side, sides alternating; min / median / max\n", rounds,
              kPerBlock);
  for (int size : sizes) {
    AppQueryProject p(size, "demo-appquery-" + std::to_string(size) + "-" + run);
    bareBlock(p, 2, nullptr);  // warm-up, not counted
    storeBlock(p, 2, nullptr);
    Samples bare;
    Samples store;
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        bareBlock(p, kPerBlock, &bare);
        storeBlock(p, kPerBlock, &store);
      } else {
        storeBlock(p, kPerBlock, &store);
        bareBlock(p, kPerBlock, &bare);
      }
    }
    std::printf("  %5d documents  wall ms:           bare %s | store %s | median ratio %.2fx\n", size,
                spread(bare.wallMs).c_str(), spread(store.wallMs).c_str(),
                medianOf(store.wallMs) / std::max(medianOf(bare.wallMs), 1e-9));
    std::printf(
        "                   client CPU ms/event: bare %s | store %s | store - bare (medians) %.1f ms "
        "(goal: store <= 20 ms)\n",
        spread(bare.cpuMs).c_str(), spread(store.cpuMs).c_str(),
        medianOf(store.cpuMs) - medianOf(bare.cpuMs));
    std::printf("                   emulator CPU ms/event (apart): during bare %s | during store %s\n",
                spread(bare.emulatorMs).c_str(), spread(store.emulatorMs).c_str());
    std::fflush(stdout);
  }
}

void describe(const std::string& name, const benchratio::Figure& f, const benchratio::Figure& base) {
  if (name.rfind("CommitToLiveEvent", 0) == 0) {
    const double m = f.counters.count("median_ms") ? f.counters.at("median_ms") : 0;
    const double b = base.counters.count("median_ms") ? base.counters.at("median_ms") : 0;
    std::printf(
        "  commit in one client -> live event in another: median %.1f ms (goal < 50 ms), bare gRPC %.1f ms: "
        "%.2fx; mean %.1f ms vs %.1f ms\n",
        m, b, b > 0 ? m / b : 0.0, f.seconds * 1e3, base.seconds * 1e3);
    return;
  }
  std::printf("  %s through the store / bare gRPC: %.2fx (goal <= 1.5x) (%.0f us vs %.0f us)\n", name.c_str(),
              f.seconds / base.seconds, f.seconds * 1e6, base.seconds * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir state;
  const QString script = QStringLiteral(MARVILO_SOURCE_DIR "/scripts/emulators.sh");
  QProcess start;
  start.setProcessChannelMode(QProcess::ForwardedChannels);
  start.start(QStringLiteral("bash"), {script, QStringLiteral("start"), state.path()});
  if (!start.waitForFinished(300'000) || start.exitCode() != 0) {
    std::printf("cloud_store_bench: skipped, the emulators did not start (see the message above).\n");
    return 0;
  }
  QFile env(state.filePath(QStringLiteral("emulators.env")));
  env.open(QIODevice::ReadOnly);
  for (const QByteArray& line : env.readAll().split('\n'))
    if (line.startsWith("FIRESTORE_EMULATOR_HOST=")) g_host = QString::fromUtf8(line.mid(24));
  {
    QFile pid(state.filePath(QStringLiteral("firestore.pid")));
    if (pid.open(QIODevice::ReadOnly)) g_emulatorPid = static_cast<pid_t>(pid.readAll().trimmed().toInt());
  }
  bool appQueryOnly = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--app-query-only")
      appQueryOnly = true;
    else
      args.push_back(argv[i]);
  }
  int argn = static_cast<int>(args.size());
  int rc = 0;
  try {
    appQueryEvents();
  } catch (const std::exception& e) {
    std::printf("application query bench failed: %s\n", e.what());
    rc = 1;
  }
  if (!appQueryOnly) {
    seed();
    rc = std::max(rc, benchratio::runWithRatios(argn, args.data(), describe));
  }
  QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), state.path()});
  return rc;
}
