/*
 * Builds the label code from id prefixes, so different ids can share one.
 */
#include "features/templates/domain/label_code.h"

namespace templates {

QString generateLabelCode(const QString& fichelaId, const QString& versionId) {
  return QStringLiteral("FCH-") + fichelaId.left(8) + QLatin1Char('-') + versionId.left(6);
}

}  // namespace templates
