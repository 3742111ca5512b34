#pragma once

#include <QString>

namespace templates {

// The short code printed on a fichela version: "FCH-", the first 8 characters of the fichela id, "-", the
// first 6 of the version id (FCH-a1B2c3D4-Ef9gH0). Shorter ids are taken whole.
QString generateLabelCode(const QString& fichelaId, const QString& versionId);

}  // namespace templates
