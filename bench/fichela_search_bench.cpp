// The fichela search over 10,000 and 50,000 fichelas, per keystroke, against a plain substring scan over
// the same strings.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

#include <QString>
#include <QStringList>

#include "features/fichelas/domain/fichela_search.h"
#include "ratio_reporter.h"

namespace {

// Holds the strings one fichela is searched by. An empty templateName means no template, which
// PlainScan skips rather than treats as an empty string.
struct Item {
  QString nome;
  QStringList tags;
  std::optional<QString> templateName;
};

// The fixed seed gives the same list on each call, so the searches and their baselines scan
// identical strings, and the 10,000 list equals the first 10,000 items of the 50,000 one. Adding,
// dropping or reordering an rng() draw changes the data that follows it, and with it the
// comparison with earlier figures.
std::vector<Item> fichelas(int count) {
  static const QStringList words{"Caixa",      "azul",    "Etiqueta", "Pallet",  "Frágil",
                                 "Exportação", "Lote",    "Depósito", "Câmara",  "fria",
                                 "Estoque",    "Peça",    "Motor",    "Válvula", "Joia",
                                 "Anel",       "Produto", "Açúcar",   "Café",    "Embalagem"};
  static const QStringList tagWords{"urgente", "frágil",     "exportação", "loja-1",
                                    "loja-2",  "inventário", "promoção",   "devolução"};
  static const QStringList templates{"Transporte 100×150", "Produto 50×30", "Joias", "Preço pequeno"};
  std::mt19937 rng(42);
  std::vector<Item> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Item item;
    // Two to four words, as rng() % 3 gives 0 to 2.
    const int n = 2 + static_cast<int>(rng() % 3);
    QStringList parts;
    for (int w = 0; w < n; ++w) parts << words[static_cast<int>(rng() % words.size())];
    // The index keeps names distinct even when the same words are drawn, as in "Caixa azul 17".
    parts << QString::number(i);
    item.nome = parts.join(QLatin1Char(' '));
    // The count, 0 to 3, is drawn once in the initializer; the same tag may be drawn twice.
    for (int t = static_cast<int>(rng() % 4); t > 0; --t)
      item.tags << tagWords[static_cast<int>(rng() % tagWords.size())];
    // About one item in five gets no template.
    if (rng() % 5 != 0) item.templateName = templates[static_cast<int>(rng() % templates.size())];
    out.push_back(std::move(item));
  }
  return out;
}

// A user typing "câmara fr": each keystroke filters the whole list again.
const QStringList kKeystrokes{"c",      "câ",      "câm",      "câma",     "câmar",
                              "câmara", "câmara ", "câmara f", "câmara fr"};

void Search(benchmark::State& state) {
  // Built ahead of the loop, so making the list is not timed.
  const auto items = fichelas(static_cast<int>(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) {
    // Built inside the timed loop because each keystroke brings a new query, whose setup is paid
    // once for the whole list. The index wraps over the nine queries: k = 8 takes "câmara fr", k =
    // 9 takes "c" again.
    const fichelas::FichelaSearch search(kKeystrokes[static_cast<qsizetype>(k++ % kKeystrokes.size())]);
    int hits = 0;
    for (const Item& item : items) hits += search.matches(item.nome, item.tags, item.templateName);
    // Keeps the compiler from dropping the scan, whose count is otherwise unused.
    benchmark::DoNotOptimize(hits);
  }
}

// The plain per-fichela call, which lower-cases the query for each fichela.
void SearchPerItemCall(benchmark::State& state) {
  const auto items = fichelas(static_cast<int>(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) {
    const QString& query = kKeystrokes[static_cast<qsizetype>(k++ % kKeystrokes.size())];
    int hits = 0;
    for (const Item& item : items)
      hits += fichelas::fichelaMatchesSearch(item.nome, query, item.tags, item.templateName);
    benchmark::DoNotOptimize(hits);
  }
}

// A plain, case-sensitive substring scan over the same strings.
void PlainScan(benchmark::State& state) {
  const auto items = fichelas(static_cast<int>(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) {
    const QString& query = kKeystrokes[static_cast<qsizetype>(k++ % kKeystrokes.size())];
    int hits = 0;
    for (const Item& item : items) {
      // The template is tested for presence before it is dereferenced.
      bool hit = item.nome.contains(query) || (item.templateName && item.templateName->contains(query));
      // Once something has hit, the remaining tags are no longer searched.
      for (const QString& tag : item.tags) hit = hit || tag.contains(query);
      hits += hit;
    }
    benchmark::DoNotOptimize(hits);
  }
}

// Both searches are measured against the same scan; the two wrappers only give each its own
// Baseline_ name.
void Baseline_Search(benchmark::State& state) { PlainScan(state); }
void Baseline_SearchPerItemCall(benchmark::State& state) { PlainScan(state); }

// One iteration is one keystroke over the whole list, so the time reported averages short and long
// queries.
BENCHMARK(Search)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_Search)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchPerItemCall)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_SearchPerItemCall)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::runWithRatios(
      argc, argv, [](const std::string& name, const benchratio::Figure& f, const benchratio::Figure& base) {
        // With 0.0042 s against a baseline of 0.0021 s this prints 4.200 ms, "within" and 2.0x;
        // exactly 0.016 s already counts as OVER.
        std::printf(
            "%-26s %8.3f ms/keystroke (%s a 16 ms frame)   baseline (plain substring scan) %7.3f ms   ratio "
            "%5.1fx\n",
            name.c_str(), f.seconds * 1e3, f.seconds < 0.016 ? "within" : "OVER", base.seconds * 1e3,
            f.seconds / base.seconds);
      });
}
