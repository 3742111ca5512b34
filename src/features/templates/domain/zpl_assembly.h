#pragma once

#include <optional>

#include <QString>

#include "features/fichelas/domain/valores_map.h"
#include "features/templates/domain/template_records.h"
#include "features/templates/domain/template_variable.h"
#include "platform/time/clock.h"

namespace templates {

// Fills the placeholders "{{nome}}" of the declared variables, in list order, each replacement working on
// the text the earlier ones produced. Value by type: `codigo` the stored value, else `generatedCode`, else
// ""; `dataHora` the stored value, else the local time read from `clock` (anew for each such variable);
// `texto`/`numero` the stored value or "". A stored value counts as empty only without characters.
// Values go in as they are (no ZPL escaping); undeclared placeholders stay; the first of two variables of
// one name wins.
QString assembleZpl(const fichelas::ValoresMap& values, const TemplateVariables& variables,
                    const QString& zpl, const std::optional<QString>& generatedCode = std::nullopt,
                    const timekit::Clock& clock = timekit::SystemClock::instance());

// The printable ZPL of one fichela version: its template version's text and variables, filled with the
// version's values and its own label code.
QString assembleFichelaZpl(const QString& fichelaId, const TemplateVersion& templateVersion,
                           const fichelas::ValoresMap& values, const QString& fichelaVersionId,
                           const timekit::Clock& clock = timekit::SystemClock::instance());

// Local date and time in extended ISO 8601 form without a zone, with milliseconds and, when not zero, the
// microseconds after them: 2026-03-05T14:07:09.120 or 2026-03-05T14:07:09.120431.
QString isoLocalDateTime(timekit::Instant t);

}  // namespace templates
