// The cloud store on the Firestore emulator against bare gRPC calls of the same kind, in the same run:
//   point read          store get()                       vs BatchGetDocuments on the generated stub
//   transaction commit  store runTransaction(read, write) vs the same two calls (BatchGetDocuments, then
//                                                            Commit with the read's precondition) bare
//   commit -> live event  a write through one store until another store's listener delivers it, vs a bare
//                        Commit until a bare Listen stream reaches its next consistent point
// The benchmark starts the emulators itself (scripts/emulators.sh) and stops them at the end; without Java
// or the emulator's JAR it says so and measures nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
  Bare()
      : channel_(grpc::CreateChannel(g_host.toStdString(), grpc::InsecureChannelCredentials())),
        stub_(v1::Firestore::NewStub(channel_)) {}

  void prepare(grpc::ClientContext& ctx) const {
    ctx.AddMetadata("google-cloud-resource-prefix", kDatabase);
    ctx.AddMetadata("x-goog-request-params", "database=projects%2Fdemo-bench%2Fdatabases%2F%28default%29");
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(15));
  }

  // One document by name; its update time (none when missing).
  std::optional<google::protobuf::Timestamp> read(const std::string& name, v1::Document* out) {
    grpc::ClientContext ctx;
    prepare(ctx);
    v1::BatchGetDocumentsRequest request;
    request.set_database(kDatabase);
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
    request.set_database(kDatabase);
    v1::CommitResponse response;
    const grpc::Status s = stub_->Commit(&ctx, request, &response);
    if (!s.ok()) throw std::runtime_error("bare commit failed: " + s.error_message());
  }

  v1::Firestore::Stub& stub() { return *stub_; }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<v1::Firestore::Stub> stub_;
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
  seed();
  const int rc = benchratio::runWithRatios(argc, argv, describe);
  QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), state.path()});
  return rc;
}
