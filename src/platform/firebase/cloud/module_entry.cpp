// The exported entry of the cloud store's module (data/cloud.so): the maker the application's module calls.
#include "platform/firebase/firebase_app.h"
#include "platform/native/module_api.h"

extern "C" MARVILO_MODULE_EXPORT firebase::CloudStoreMaker marvilo_cloud_store_entry(void) {
  return &firebase::makeCloudFirestore;
}
