// Entry of every test program: a QApplication on the offscreen platform unless a display is asked for.
#include <QApplication>
#include <QDir>
#include <QLocale>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/firebase/firebase_app.h"
#include "platform/http/network/qt_network_client.h"
#include "platform/http/qt_http_client.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString dir = QDir::tempPath() + QStringLiteral("/marvilo-test-runtime");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  // The cloud store and the network transport are linked into the tests rather than loaded from the
  // application's data/ folder.
  firebase::useCloudStoreMaker(&firebase::makeCloudFirestore);
  http::useNetworkClientMaker(&http::makeQtNetworkClient);
  return RUN_ALL_TESTS();
}
