#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "features/templates/data/template_repository.h"
#include "platform/cells/cells.h"

namespace templates {

// The template repository over the default application's store; the print use case holds it as its
// PrintTemplateDataSource.
extern const cells::Cell<std::shared_ptr<TemplateRepository>> templateRepositoryProvider;
// The live template list of the active workspace; one empty list while there is no finished active
// workspace. Subscribes anew whenever the workspace session version or the active workspace changes.
extern const cells::StreamCell<QList<TemplateListItem>> workspaceTemplatesProvider;
// Read once per template id and kept (a failure too) until the entry is refreshed: the screens that show one
// template refresh their id's entries when they open.
extern const cells::FutureFamily<std::optional<LabelTemplate>, QString> templateProvider;
extern const cells::FutureFamily<std::optional<TemplateVersion>, QString> templateCurrentVersionProvider;
// The live version list of a template, newest first.
extern const cells::StreamFamily<QList<TemplateVersion>, QString> templateVersionsProvider;

}  // namespace templates
