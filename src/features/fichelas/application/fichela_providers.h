#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "features/fichelas/data/fichela_repository.h"
#include "features/fichelas/domain/fichela_keys.h"
#include "platform/cells/cells.h"

namespace fichelas {

// The fichela repository over the default application's store, reading templates through the repository
// of templateRepositoryProvider; the print use case holds it as its PrintFichelaDataSource.
extern const cells::Cell<std::shared_ptr<FichelaRepository>> fichelaRepositoryProvider;
// The live fichela list of the active workspace; loading while the active workspace is being worked out,
// one empty list when there is none (or it failed). A long list comes first as its first fichelas by name,
// marked partial. Subscribes anew whenever the workspace session version or the active workspace changes.
extern const cells::StreamCell<FichelaList> workspaceFichelasProvider;
// Read once per argument and kept (a failure too) until the entry is refreshed.
extern const cells::FutureFamily<std::optional<LabelFichela>, QString> fichelaProvider;
extern const cells::FutureFamily<std::optional<FichelaVersion>, FichelaVersionKey>
    fichelaCurrentVersionProvider;
// The template version pinned by the fichela's current version (not the template's current one); none when
// that fichela version is missing. Shares fichelaCurrentVersionProvider's entry for the version.
extern const cells::FutureFamily<std::optional<templates::TemplateVersion>, FichelaTemplateKey>
    fichelaTemplateVersionProvider;
// The live version list of a fichela, newest first.
extern const cells::StreamFamily<QList<FichelaVersion>, QString> fichelaVersionsProvider;

}  // namespace fichelas
