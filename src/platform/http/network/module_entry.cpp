// The exported entry of the network module (data/network.so): the maker http::QtHttpClient calls.
#include "platform/http/network/qt_network_client.h"
#include "platform/http/qt_http_client.h"
#include "platform/native/module_api.h"

extern "C" MARVILO_MODULE_EXPORT http::NetworkClientMaker marvilo_network_client_entry(void) {
  return &http::makeQtNetworkClient;
}
