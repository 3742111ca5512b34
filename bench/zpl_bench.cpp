// assembleZpl on a realistic template (30 variables, about 4 KB of ZPL), in labels per second, against one
// plain pass of string replacement over the same text.
#include <benchmark/benchmark.h>

#include "features/templates/domain/zpl_assembly.h"
#include "platform/time/clock.h"
#include "ratio_reporter.h"

namespace {

struct Fixture {
  templates::TemplateVariables variables;
  fichelas::ValoresMap values;
  QString zpl;
};

// A shipping label: text fields, numbers, a date, the label code in a barcode, boxes and lines between
// them, padded with comment fields to about 4 KB.
Fixture realisticTemplate(bool bracesInValues) {
  Fixture f;
  for (int i = 0; i < 30; ++i) {
    templates::VariableType type = templates::VariableType::texto;
    if (i % 7 == 3) type = templates::VariableType::numero;
    if (i == 10) type = templates::VariableType::dataHora;
    if (i == 20) type = templates::VariableType::codigo;
    const QString name = QStringLiteral("campo_%1").arg(i);
    f.variables.append(templates::TemplateVariable::create(name, type));
    if (i == 10 || i == 20) continue;  // date from the clock, the label code from the fichela
    QString value = type == templates::VariableType::numero
                        ? QString::number(i * 12.5, 'f', 2).replace('.', ',')
                        : QStringLiteral("Conteúdo do campo %1 — lote A-%2").arg(i).arg(i * 37);
    if (bracesInValues && i == 5) value += QStringLiteral(" {nota}");
    f.values.set(name, value);
  }
  f.zpl = QStringLiteral("^XA\n^CI28\n^PW799\n^LL1199\n^LH0,0\n");
  for (int i = 0; i < 30; ++i) {
    const int y = 20 + i * 38;
    f.zpl += QStringLiteral("^FO30,%1^GB740,0,2^FS\n").arg(y);
    if (i == 20)
      f.zpl += QStringLiteral("^FO40,%1^BY2^BCN,60,Y,N,N^FD{{campo_20}}^FS\n").arg(y + 4);
    else
      f.zpl += QStringLiteral("^FO40,%1^A0N,28,28^FB700,1,0,L^FD{{campo_%2}}^FS\n").arg(y + 6).arg(i);
  }
  while (f.zpl.size() < 4000)
    f.zpl += QStringLiteral("^FX Campo de observação reservado para uso interno ^FS\n");
  f.zpl += QStringLiteral("^PQ1,0,1,Y\n^XZ\n");
  return f;
}

void AssembleZpl(benchmark::State& state) {
  const Fixture f = realisticTemplate(state.range(0) != 0);
  const QString code = QStringLiteral("FCH-a1B2c3D4-Ef9gH0");
  const timekit::Clock& clock = timekit::SystemClock::instance();
  for (auto _ : state) {
    QString out = templates::assembleZpl(f.values, f.variables, f.zpl, code, clock);
    benchmark::DoNotOptimize(out.constData());
  }
  state.counters["labels_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["zpl_chars"] = static_cast<double>(f.zpl.size());
}

// One replacement pass over the same text: one placeholder replaced by one value, the text copied first as
// assembleZpl's result is a new text.
void Baseline_AssembleZpl(benchmark::State& state) {
  const Fixture f = realisticTemplate(state.range(0) != 0);
  const QString placeholder = QStringLiteral("{{campo_0}}");
  const QString value = f.values.value(QStringLiteral("campo_0"));
  for (auto _ : state) {
    QString out = f.zpl;
    out.replace(placeholder, value);
    benchmark::DoNotOptimize(out.constData());
  }
}

// 0: the usual values; 1: a value with braces, which sends the assembly through one pass per variable.
BENCHMARK(AssembleZpl)->Arg(0)->Arg(1);
BENCHMARK(Baseline_AssembleZpl)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::runWithRatios(
      argc, argv, [](const std::string& name, const benchratio::Figure& f, const benchratio::Figure& base) {
        std::printf(
            "%-22s %10.0f labels/s  %8.2f us/label   baseline (one replace pass) %7.2f us   ratio %5.1fx\n",
            name.c_str(), 1.0 / f.seconds, f.seconds * 1e6, base.seconds * 1e6, f.seconds / base.seconds);
      });
}
