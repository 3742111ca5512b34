// Two costs of the editing screens a user feels as a frozen or busy window, each beside a baseline measured
// in the same run:
// - "Sync ZPL" of a ZPL with many placeholders: the configuration panel builds one tile per variable.
//   Baseline: the same number of unstyled frames holding the same four controls, built in one pass into a
//   shown column (what the widgets cost at the least).
// - The CPU a spinner takes while the fichela overlay waits (a save on a slow link): a spinner inside the
//   overlay's card. Baseline: the same spinner on a plain page in the same window.
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "event_loop.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/templates/presentation/template_editor_panels.h"
#include "platform/cells/cells.h"
#include "ratio_reporter.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/progress_ring.h"

namespace {

templates::TemplateVariables variablesOf(int n) {
  templates::TemplateVariables variables;
  for (int i = 0; i < n; ++i)
    variables.push_back(templates::TemplateVariable::create(QStringLiteral("campo_%1").arg(i),
                                                            templates::VariableType::texto, {}));
  return variables;
}

// The process's CPU time so far (all threads), in seconds.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// min, median and max of the iterations' figures, as counters.
void spread(benchmark::State& state, std::vector<double> values, const std::string& unit) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  state.counters["min_" + unit] = values.front();
  state.counters["median_" + unit] = values[values.size() / 2];
  state.counters["max_" + unit] = values.back();
}

std::unique_ptr<QWidget> window1280() {
  auto window = std::make_unique<QWidget>();
  window->resize(1280, 720);
  new QVBoxLayout(window.get());
  window->layout()->setContentsMargins(0, 0, 0, 0);
  return window;
}

// "Sync ZPL" as the editor runs it: the panel, shown, gets the list of variables of the ZPL; timed until the
// new tiles are laid out and painted.
void SyncZpl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> times;
  std::vector<double> cpu;  // the machine may be shared: CPU time is the steadier figure
  for (auto _ : state) {
    state.PauseTiming();
    auto window = window1280();
    auto* panel = new templates::TemplateConfigPanel(new QLineEdit, new QLineEdit, new QLineEdit);
    window->layout()->addWidget(panel);
    window->show();
    benchloop::drain();
    const templates::TemplateVariables variables = variablesOf(n);
    state.ResumeTiming();
    const double startCpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    panel->setValues({variables, templates::LabelSizePreset::mm100x150, templates::DimensionUnit::mm, 8});
    benchloop::drain();
    window->repaint();
    times.push_back(clock.nsecsElapsed() / 1e6);
    cpu.push_back((cpuSeconds() - startCpu) * 1e3);
    state.PauseTiming();
    if (static_cast<int>(panel->tiles().size()) != n) state.SkipWithError("tiles missing");
    window.reset();
    benchloop::drain();
    state.ResumeTiming();
  }
  spread(state, times, "ms");
  spread(state, cpu, "cpu_ms");
}

void Baseline_SyncZpl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> times;
  std::vector<double> cpu;  // the machine may be shared: CPU time is the steadier figure
  for (auto _ : state) {
    state.PauseTiming();
    auto window = window1280();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    scroll->setWidget(holder);
    window->layout()->addWidget(scroll);
    window->show();
    benchloop::drain();
    const templates::TemplateVariables variables = variablesOf(n);
    state.ResumeTiming();
    const double startCpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    auto* batch = new QWidget;
    auto* batchColumn = new QVBoxLayout(batch);
    batchColumn->setContentsMargins(0, 0, 0, 0);
    for (const templates::TemplateVariable& v : variables) {
      auto* tile = new QFrame;
      auto* tileColumn = new QVBoxLayout(tile);
      auto* row = new QHBoxLayout;
      row->addWidget(new QLabel(v.placeholder));
      auto* type = new QComboBox;
      for (const templates::VariableType t : templates::VariableType::values())
        type->addItem(t.displayText());
      row->addWidget(type);
      row->addWidget(new QToolButton);
      tileColumn->addLayout(row);
      tileColumn->addWidget(new QLineEdit(v.previewValue));
      batchColumn->addWidget(tile);
    }
    column->addWidget(batch);
    benchloop::drain();
    window->repaint();
    times.push_back(clock.nsecsElapsed() / 1e6);
    cpu.push_back((cpuSeconds() - startCpu) * 1e3);
    state.PauseTiming();
    window.reset();
    benchloop::drain();
    state.ResumeTiming();
  }
  spread(state, times, "ms");
  spread(state, cpu, "cpu_ms");
}


// Runs the event loop for one second of wall time with the spinner turning; reports the share of one core
// the process used meanwhile.
void spinFor(benchmark::State& state, QWidget* window) {
  window->show();
  benchloop::drain();
  std::vector<double> shares;
  for (auto _ : state) {
    const double startCpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;  // sleeps between the spinner's frames, as the application's loop does
    QTimer::singleShot(1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    shares.push_back(100.0 * (cpuSeconds() - startCpu) / (clock.nsecsElapsed() / 1e9));
  }
  spread(state, shares, "core_percent");
}

void OverlaySpinner(benchmark::State& state) {
  cells::Container container;
  auto window = window1280();
  auto* body = new QWidget;
  window->layout()->addWidget(body);
  // With no fichela yet the overlay's card shows its loading spinner: a spinner inside the card.
  auto* overlay = new fichelas::FichelaEditOverlay(container, [](const QString&) {}, body);
  overlay->setGeometry(0, 0, 1280, 720);
  overlay->show();
  spinFor(state, window.get());
}

void Baseline_OverlaySpinner(benchmark::State& state) {
  auto window = window1280();
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addWidget(new widgets::ProgressRing(32, 3), 0, Qt::AlignCenter);
  window->layout()->addWidget(page);
  spinFor(state, window.get());
}

BENCHMARK(SyncZpl)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Baseline_SyncZpl)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OverlaySpinner)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Baseline_OverlaySpinner)->Unit(benchmark::kMillisecond)->Iterations(3);

double counter(const benchratio::Figure& f, const std::string& key) {
  const auto it = f.counters.find(key);
  return it == f.counters.end() ? 0.0 : it->second;
}

void describe(const std::string& name, const benchratio::Figure& f, const benchratio::Figure& base) {
  const bool spinner = name.rfind("OverlaySpinner", 0) == 0;
  for (const std::string unit : spinner ? std::vector<std::string>{"core_percent"}
                                        : std::vector<std::string>{"ms", "cpu_ms"}) {
    const double mine = counter(f, "median_" + unit);
    const double theirs = counter(base, "median_" + unit);
    std::printf("%-20s %-12s min/median/max %.1f/%.1f/%.1f   baseline (%s) %.1f/%.1f/%.1f   ratio of medians %.2fx\n",
                name.c_str(), unit.c_str(), counter(f, "min_" + unit), mine, counter(f, "max_" + unit),
                spinner ? "page spinner" : "plain widgets, one pass", counter(base, "min_" + unit), theirs,
                counter(base, "max_" + unit), theirs > 0 ? mine / theirs : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  theme::AppTypography::registerFonts();
  theme::AppTheme::light().applyTo(app);
  return benchratio::runWithRatios(argc, argv, describe);
}
