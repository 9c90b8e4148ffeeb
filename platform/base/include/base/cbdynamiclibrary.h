#pragma once

#include "base/base_export.h"
#include "base/cstringt.h"

// A library loaded at run time (dlopen / LoadLibraryW), unloaded when closed or destroyed.
class BASE_API CbDynamicLibrary {
 public:
  CbDynamicLibrary() noexcept = default;
  ~CbDynamicLibrary();
  CbDynamicLibrary(const CbDynamicLibrary&) = delete;
  CbDynamicLibrary& operator=(const CbDynamicLibrary&) = delete;

  // Loads the library at `path`. Returns false and sets GetError() on failure.
  bool Open(const CStringW& path);
  // Unloads the library; returns false and sets GetError() when the system refuses.
  bool Close();
  // True between a successful Open() and Close().
  bool IsOpen() const noexcept { return m_handle != nullptr; }

  // The address of an exported symbol, or null.
  void* GetSymbol(const char* name) const noexcept;

  template <class F>
  // GetSymbol() as a pointer of type F, or null; the caller names the right type.
  F GetFunction(const char* name) const noexcept {
    return reinterpret_cast<F>(GetSymbol(name));
  }

  // Why the last Open() or Close() failed; empty after a success.
  const CStringW& GetError() const noexcept { return m_error; }

  // File name of a library of the project built under `stem` on this platform
  // ("libstem.so" or "stem.dll").
  static CStringW FileNameFor(const CStringW& stem);

  // The folder of the running executable, with a trailing separator; empty when unknown.
  static CStringW ExecutableDirectory();

 private:
  void* m_handle = nullptr;
  CStringW m_error;
};
