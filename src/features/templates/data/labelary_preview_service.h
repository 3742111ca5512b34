#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include "features/fichelas/domain/valores_map.h"
#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/template_records.h"
#include "features/templates/domain/template_variable.h"
#include "platform/cells/cells.h"
#include "platform/http/http_client.h"

namespace templates {

// Turns a filled ZPL text into a PNG picture of the label through the outside rendering service, and keeps
// every picture it received for the service's life, so the same text at the same size is fetched once. A
// failed preview is never an error: the caller gets no picture. Runs on the UI thread.
class LabelaryPreviewService {
 public:
  static constexpr std::chrono::milliseconds kTimeout{10'000};

  // `client`: the HTTP client of the requests; without one, the default Firebase application's client when
  // there is one, else a client of its own. `baseUrl`: scheme and host of the rendering service.
  explicit LabelaryPreviewService(std::shared_ptr<http::HttpClient> client = nullptr,
                                  QString baseUrl = QStringLiteral(MARVILO_LABELARY_BASE_URL));

  // The PNG of `zpl` at `dimensions`, or none: for a blank text (nothing is sent), and for any status but
  // 200, an empty body, no complete answer within 10 s, or any other failure (nothing is cached then, so the
  // next call tries again). Never throws.
  QCoro::Task<std::optional<QByteArray>> fetchPreview(QString zpl, LabelDimensions dimensions);
  // The template's ZPL filled with the sample values of its variables (no label code).
  QCoro::Task<std::optional<QByteArray>> fetchPreviewFromTemplate(LabelDimensions dimensions,
                                                                  TemplateVariables variables, QString zpl);

  // SHA-256 (64 lower-case hex digits) of "zpl|width|height|dpmm", the inch values in their shortest
  // round-trip form with ".0" on whole values.
  static QString cacheKey(const QString& zpl, const LabelDimensions& dimensions);
  qsizetype cacheSize() const { return state_->cache.size(); }

 private:
  // Shared with running requests, so a late answer never touches a service that is gone.
  struct State {
    std::shared_ptr<http::HttpClient> client;
    QString baseUrl;
    QHash<QString, QByteArray> cache;
  };
  static QCoro::Task<std::optional<QByteArray>> fetch(std::shared_ptr<State> state, QString zpl,
                                                      LabelDimensions dimensions);

  std::shared_ptr<State> state_;
};

// The sample value of each variable, in list order: its preview value when that is not blank (used
// untrimmed), else by type "Exemplo", "123", "2026-01-01 12:00" or "FCH-PREVIEW". A later variable of the
// same name replaces the earlier one's value.
fichelas::ValoresMap previewSampleValues(const TemplateVariables& variables);

// The preview of one fichela with its own values and label code, at its template version's size, through a
// service of its own for this call (a new client unless `client` is given; an empty cache). `versionId` is
// the fichela's current version id, or "preview" before it has one.
QCoro::Task<std::optional<QByteArray>> fetchFichelaPreview(
    QString fichelaId, TemplateVersion templateVersion, fichelas::ValoresMap values,
    TemplateVariables variables, QString versionId, std::shared_ptr<http::HttpClient> client = nullptr,
    QString baseUrl = QStringLiteral(MARVILO_LABELARY_BASE_URL));

// The application's preview service; its cache lasts until the application ends. Read by the template editor.
extern const cells::Cell<std::shared_ptr<LabelaryPreviewService>> labelaryPreviewServiceProvider;

}  // namespace templates
