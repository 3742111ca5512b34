/*
 * Loads a shared library from a list of candidate names and looks up its symbols, with the Windows
 * loader or dlopen. An object owns at most one handle: open() and move assignment close the old
 * one first, and the destructor closes the last. Addresses from symbol() must not be used after
 * close(), which may unload the library.
 */
#include "platform/native/native_library.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace native {

namespace {

#ifdef _WIN32
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call only measures the length in UTF-16 units, the second fills the buffer. Empty
  // text has returned already, since this function rejects a length of 0.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string lastErrorText(const std::string& what) {
  return what + " (error " + std::to_string(GetLastError()) + ")";
}
#endif

}  // namespace

NativeLibrary::~NativeLibrary() { close(); }

// Nulling the source's handle keeps its destructor from closing the library now owned here.
NativeLibrary::NativeLibrary(NativeLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      error_(std::move(other.error_)),
      fileName_(std::move(other.fileName_)) {}

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
    fileName_ = std::move(other.fileName_);
  }
  return *this;
}

bool NativeLibrary::open(const std::vector<std::string>& fileNames) {
  close();
  for (const auto& name : fileNames) {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryW(widen(name).c_str()));
    if (!handle_) error_ = lastErrorText("LoadLibraryW " + name);
#else
    // RTLD_NOW makes unresolved functions fail here, where the next name can still be tried,
    // instead of at a later call.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = dlerror();
      error_ = e ? e : ("cannot open " + name);
    }
#endif
    if (handle_) {
      fileName_ = name;
      error_.clear();
      return true;
    }
  }
  if (fileNames.empty()) error_ = "no library name given";
  return false;
}

void NativeLibrary::close() {
  if (!handle_) return;
#ifdef _WIN32
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
  fileName_.clear();
}

void* NativeLibrary::symbol(const char* name) {
  if (!handle_) {
    error_ = "library not open";
    return nullptr;
  }
#ifdef _WIN32
  void* p = reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
  if (!p) error_ = lastErrorText(std::string("GetProcAddress ") + name);
#else
  // Clears any earlier error, so the text read below belongs to this lookup.
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) {
    const char* e = dlerror();
    error_ = e ? e : (std::string("missing symbol ") + name);
  }
#endif
  return p;
}

}  // namespace native
