#pragma once

// What a list model tells its views, recorded as short texts in order ("reset", "layout", "insert 0-2",
// "remove 3-3", "changed 1-1"), and Qt's model tester watching the same model, whose every complaint fails
// the running test.
#include <ostream>
#include <utility>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Texts and lists of texts as gtest shows them when a comparison fails.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << "{ ";
  for (const QString& text : texts) *out << '"' << text.toStdString() << "\" ";
  *out << '}';
}

namespace modelevents {

class ModelEvents {
 public:
  explicit ModelEvents(QAbstractItemModel* model)
      : tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {
    QObject::connect(model, &QAbstractItemModel::modelReset, &receiver_, [this] { events_ << "reset"; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &receiver_, [this] { events_ << "layout"; });
    QObject::connect(
        model, &QAbstractItemModel::rowsInserted, &receiver_,
        [this](const QModelIndex&, int first, int last) { events_ << span("insert", first, last); });
    QObject::connect(
        model, &QAbstractItemModel::rowsRemoved, &receiver_,
        [this](const QModelIndex&, int first, int last) { events_ << span("remove", first, last); });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &receiver_, [this] { events_ << "move"; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, &receiver_,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                       events_ << span("changed", from.row(), to.row());
                     });
  }
  ModelEvents(const ModelEvents&) = delete;
  ModelEvents& operator=(const ModelEvents&) = delete;

  // The events since the last call.
  QStringList take() { return std::exchange(events_, {}); }

 private:
  static QString span(const char* what, int first, int last) {
    return QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
  }

  // The tester's complaints fail the test; other messages go where they went before.
  struct Complaints {
    Complaints() { previous = qInstallMessageHandler(&onMessage); }
    ~Complaints() { qInstallMessageHandler(previous); }
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
      const bool complaint = type == QtWarningMsg || type == QtCriticalMsg;
      if (complaint && context.category && QLatin1String(context.category) == QLatin1String("qt.modeltest")) {
        ADD_FAILURE() << "model tester: " << message.toStdString();
        return;
      }
      if (previous) previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
  };

  QObject receiver_;
  QStringList events_;
  Complaints complaints_;  // before the tester: it checks the model as soon as it is made
  // Made before the recording connections, so it has checked each change by the time it is recorded.
  QAbstractItemModelTester tester_;
};

}  // namespace modelevents
