#pragma once

// What the user has typed and not saved, by workspace. An open editor reports its edits while they differ
// from what is stored, so that losing access to the workspace can tell the user what was not saved.
#include <map>
#include <memory>

#include <QString>
#include <QStringList>

#include "platform/cells/cells.h"

namespace workspace {

class UnsavedEdits {
 public:
  // `editor` holds edits of a record of `workspaceId`; `where` names the record as the sentence about the
  // lost edits does (na fichela "Caixa 1").
  void set(const void* editor, QString workspaceId, QString where);
  void clear(const void* editor);
  // The records of `workspaceId` with unsaved edits, in the order their editors first reported them.
  QStringList in(const QString& workspaceId) const;

 private:
  struct Entry {
    QString workspaceId;
    QString where;
    int order = 0;
  };
  std::map<const void*, Entry> entries_;
  int next_ = 0;
};

extern const cells::Cell<std::shared_ptr<UnsavedEdits>> unsavedEditsProvider;

}  // namespace workspace
