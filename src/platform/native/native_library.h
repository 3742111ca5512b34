#pragma once

// Opens a native library at run time by file name and binds its functions by symbol. Free of Qt, so
// the Windows bindings that use it compile on their own.
#include <string>
#include <vector>

namespace native {

class NativeLibrary {
 public:
  NativeLibrary() = default;
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;
  NativeLibrary(NativeLibrary&& other) noexcept;
  NativeLibrary& operator=(NativeLibrary&& other) noexcept;

  // Tries each file name in turn; true when one opened. On failure, error() says why (last attempt).
  bool open(const std::vector<std::string>& fileNames);
  bool isOpen() const { return handle_ != nullptr; }
  void close();

  // The address of `name`, or nullptr (and error() says why).
  void* symbol(const char* name);

  template <typename Fn>
  bool bind(Fn*& target, const char* name) {
    target = reinterpret_cast<Fn*>(symbol(name));
    return target != nullptr;
  }

  const std::string& error() const { return error_; }
  const std::string& fileName() const { return fileName_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
  std::string fileName_;
};

}  // namespace native
