// The record parsers of every stored collection, fed documents of any shape. A parser may refuse a document
// only with firestore::TypeError; any other exception, crash or sanitizer report is a finding. What the
// screens then do with a parsed record (captions, dates, sums, filters, the printed ZPL) runs too, and a
// few properties of the parsed records are checked.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/domain/fichela_tags.h"
#include "features/impressoras/domain/impressora_records.h"
#include "features/printlog/domain/print_log_filters.h"
#include "features/printlog/domain/print_log_items.h"
#include "features/printlog/domain/print_log_records.h"
#include "features/templates/domain/template_records.h"
#include "features/templates/domain/zpl_assembly.h"
#include "features/workspace/domain/invite_models.h"
#include "features/workspace/domain/workspace_models.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/text/text.h"
#include "shared/core/date_text.h"

namespace {

// A clock that stands still: invite checks and ZPL assembly take their time from it, so one input
// gives the same result on each run and a kept failure can be replayed.
class FixedClock final : public timekit::Clock {
 public:
  timekit::Instant now() const override { return timekit::Instant(timekit::Micros(1'767'225'600'000'000)); }
};

using fuzzing::check;

// The words FuzzInput::word() picks from, by byte modulo list size: with these 55 entries, bytes 0
// and 55 both give "nome". Adding, removing or moving a word therefore changes what existing
// inputs mean. Bytes from 0xC0 up read a free text instead, so entries past the 192nd could not be
// picked.
const QStringList& vocabulary() {
  static const QStringList words = {
      // keys
      "nome", "criado_por", "criado_em", "workspace_id", "versao_atual", "numero_versao_atual", "deletado",
      "deletado_em", "deletado_por", "zpl_raw", "numero_versao", "variaveis", "tipo", "placeholder",
      "valor_preview", "largura_polegadas", "altura_polegadas", "dpmm", "template_id", "tags",
      "template_version_id", "valores", "modelo", "usb_identifier", "user_id", "fichela_id",
      "fichela_version_id", "impressora_id", "status", "timestamp", "quantidade", "motivo_falha",
      "reimpressao_de", "role", "entrou_em", "email", "workspace_nome", "expira_em", "ultimo_envio_em",
      // stored texts with a meaning
      "sucesso", "falha", "admin", "usuario", "aceito", "expirado", "pendente", "texto", "numero",
      "data_hora", "codigo", "{{nome}}", "^XA^FD{{nome}}^FS^XZ", "0x0A5F:0x0120", " Etiqueta ", ""};
  return words;
}

// Runs f and swallows firestore::TypeError alone; anything else thrown leaves the fuzz target and
// ends the run. The callers below store their result as their last step, so a refused document
// leaves nothing behind in the shared lists.
template <typename F>
void parse(F&& f) {
  try {
    f();
  } catch (const firestore::TypeError&) {
  }
}

// Doubles are read as raw bits and may be NaN, which never equals itself; a plain == would report
// a correct round trip as broken.
bool sameOrBothNan(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// Works in three steps: cut the input into documents, offer each one to every parser while keeping
// the accepted records, then run the list and printing code over what was kept.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size, vocabulary());
  const FixedClock clock;

  std::vector<firestore::DocumentSnapshot> docs;
  // At most four documents; bytes after the fourth are ignored. Empty input gives none, and the
  // code after the parsing loop then runs on empty lists.
  while (!in.atEnd() && docs.size() < 4) {
    firestore::DocumentSnapshot doc;
    // An even byte makes a document that exists. After an odd one no map is read, so the bytes
    // following the id already belong to the next document.
    doc.exists = (in.u8() & 1) == 0;
    doc.id = in.word();
    doc.path = QStringLiteral("c/") + doc.id;
    if (doc.exists) doc.data = in.map();
    docs.push_back(std::move(doc));
  }

  // These hold the last version accepted of each kind, so a template version from the first
  // document can meet a fichela version from the third.
  std::optional<templates::TemplateVersion> templateVersion;
  std::optional<fichelas::FichelaVersion> fichelaVersion;
  QList<printlog::PrintLogRecord> logRecords;
  QList<workspace::UserWorkspace> userWorkspaces;

  for (std::size_t i = 0; i < docs.size(); ++i) {
    const firestore::DocumentSnapshot& doc = docs[i];

    parse([&] { (void)templates::LabelTemplate::fromFirestore(doc); });
    parse([&] {
      templates::TemplateVersion v = templates::TemplateVersion::fromFirestore(doc);
      for (const templates::TemplateVariable& variable : v.variaveis)
        check(templates::TemplateVariable::fromMap(variable.toMap()) == variable,
              "a template variable reads back");
      const templates::LabelDimensions back = templates::LabelDimensions::fromMap(v.dimensions.toMap());
      check(sameOrBothNan(back.widthInches, v.dimensions.widthInches) &&
                sameOrBothNan(back.heightInches, v.dimensions.heightInches) && back.dpmm == v.dimensions.dpmm,
            "label dimensions read back");
      (void)v.dimensions.displayLabel(templates::DimensionUnit::mm);
      (void)v.dimensions.displayLabel(templates::DimensionUnit::inches);
      (void)v.dimensions.labelaryUrl();
      if (v.criadoEm) (void)core::formatLocalDateTime(*v.criadoEm);
      // Stays last, since the move gives up v's contents.
      templateVersion = std::move(v);
    });
    parse([&] {
      const fichelas::LabelFichela f = fichelas::LabelFichela::fromFirestore(doc);
      check(f.tags.size() <= fichelas::kFichelaMaxTags, "at most 20 tags");
      for (const QString& tag : f.tags) {
        // Normalizing a tag a second time must change nothing.
        check(tag == text::toLower(text::trim(tag)), "a tag is trimmed and lower-cased");
        check(!tag.isEmpty() && tag.size() <= fichelas::kFichelaTagMaxLength, "a tag has 1 to 32 units");
        // The count includes the tag itself, so 1 means no equal tag elsewhere in the list.
        check(f.tags.count(tag) == 1, "tags are unique");
      }
    });
    parse([&] {
      fichelas::FichelaVersion v = fichelas::FichelaVersion::fromFirestore(doc);
      const firestore::Map stored = v.valores.toFirestoreMap();
      // The sizes differ if two names merge or one is dropped on the way to the map.
      check(stored.size() == v.valores.size(), "values keep one entry per name");
      if (v.criadoEm) (void)core::formatLocalDateTime(*v.criadoEm);
      fichelaVersion = std::move(v);
    });
    parse([&] {
      const impressoras::LabelImpressora p = impressoras::LabelImpressora::fromFirestore(doc);
      (void)impressoras::buildImpressoraListItems(
          {p}, {usb::UsbDevice{QStringLiteral("0x0A5F:0x0120"), QStringLiteral("Zebra")}});
    });
    parse([&] {
      const printlog::PrintLogRecord r = printlog::PrintLogRecord::fromFirestore(doc);
      (void)core::formatLocalDateTime(r.timestamp);
      logRecords.append(r);
    });
    parse([&] {
      const workspace::Workspace w = workspace::Workspace::fromFirestore(doc);
      // Only the workspace comes from the document; the membership is a default one.
      workspace::UserWorkspace uw{w, workspace::WorkspaceMember{}};
      check(!uw.initials().isEmpty(), "initials are never empty");
      userWorkspaces.append(uw);
    });
    parse([&] { (void)workspace::WorkspaceMember::fromFirestore(doc); });
    parse([&] {
      const workspace::WorkspaceInvite invite = workspace::WorkspaceInvite::fromFirestore(doc);
      (void)invite.isActionable(clock.now());
    });
    parse([&] {
      // The following document serves as the profile, wrapping round: of three, the last is paired
      // with the first, and a lone document is its own profile.
      const firestore::DocumentSnapshot& profile = docs[(i + 1) % docs.size()];
      const auto member = workspace::WorkspaceMemberProfile::fromDocuments(doc, profile);
      check(!text::trim(member.nome).isEmpty(), "a member always has a name");
    });
  }

  workspace::sortByLowerCasedName(userWorkspaces);
  (void)printlog::sumPrintLogQuantity(logRecords);
  (void)printlog::sumQuantityByTemplate(logRecords);
  printlog::PrintLogNames names;
  // One map serves as all four name arguments. Its keys are template ids from the records
  // themselves, so lookups by those ids find an entry, with arbitrary input text as the name.
  for (const printlog::PrintLogRecord& r : logRecords) names.insert(r.templateId, r.fichelaId);
  (void)printlog::buildPrintLogListItems(names, names, logRecords, names, names);
  if (!logRecords.isEmpty()) {
    printlog::PrintLogFilters filters;
    filters.userId = logRecords.front().userId;
    // The records are in input order, not sorted by time, so the start may fall after the end; the
    // filter has to cope with such a reversed range too.
    filters.startDate = logRecords.back().timestamp;
    filters.endDate = logRecords.front().timestamp;
    (void)printlog::applyPrintLogFilters(logRecords, filters);
  }

  // The two versions need not refer to each other, so the template may name variables that have no
  // value, and the values may include names the template lacks.
  if (templateVersion && fichelaVersion) {
    const QString zpl = templates::assembleFichelaZpl(QStringLiteral("fichela-id"), *templateVersion,
                                                      fichelaVersion->valores, fichelaVersion->id, clock);
    (void)zpl;
  }
  return 0;
}
