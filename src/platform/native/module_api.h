#pragma once

/* The binary interface between the host program `marvilo` and the application module `app` (data/app.so).
 *
 * The module exports one C function, MARVILO_MODULE_ENTRY_SYMBOL, that returns its function table. The host
 * checks that the table's apiVersion equals its own, then, on the UI thread and in this order:
 *   1. registerPlugins(host): the plug-ins the module's clients rely on (Cloud Firestore bridge, Firebase
 *      Authentication bridge, Firebase core bridge, URL launcher);
 *   2. start(host): the module's start-up; it installs its root view into host->window and then calls
 *      host->rootViewInstalled, possibly before start returns, possibly later from the event loop. The host
 *      shows the window then. When the start fails, the module calls host->startFailed with the reason
 *      (again possibly before start returns) and the host ends with exit code 1.
 * Both give 0 on success. The MarviloHost must stay valid for as long as the module runs (the whole
 * process). Host and module share one Qt (the same shared libraries), so Qt objects pass by pointer.
 *
 * Bump MARVILO_MODULE_API_VERSION on any change to these structures or their meaning. */
#include <stdint.h>

#define MARVILO_MODULE_API_VERSION 1u
#define MARVILO_MODULE_ENTRY_SYMBOL "marvilo_module_entry"

#if defined(_WIN32)
#define MARVILO_MODULE_EXPORT __declspec(dllexport)
#else
#define MARVILO_MODULE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MarviloHost {
  uint32_t apiVersion;          /* the host's MARVILO_MODULE_API_VERSION */
  void* window;                 /* QWidget*: the top-level window, created hidden, owned by the host */
  int argumentCount;            /* the command-line arguments after the program path, as UTF-8; */
  const char* const* arguments; /* handed over as the entry point's arguments, never read */
  void* context;                /* passed back to the callbacks */
  void (*rootViewInstalled)(void* context);
  void (*startFailed)(void* context, const char* reasonUtf8);
} MarviloHost;

typedef struct MarviloModule {
  uint32_t apiVersion; /* the module's MARVILO_MODULE_API_VERSION */
  int (*registerPlugins)(const MarviloHost* host);
  int (*start)(const MarviloHost* host);
} MarviloModule;

typedef const MarviloModule* (*MarviloModuleEntry)(void);

#ifdef __cplusplus
}
#endif
