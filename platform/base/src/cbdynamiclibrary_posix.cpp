#include <dlfcn.h>

#include "base/cbdynamiclibrary.h"

bool CbDynamicLibrary::Open(const CStringW& path) {
  Close();
  const CStringA narrow(path);
  m_handle = ::dlopen(narrow, RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* error = ::dlerror();
    m_error = CStringW(error ? error : "dlopen failed");
    return false;
  }
  m_error.Empty();
  return true;
}

bool CbDynamicLibrary::Close() {
  if (!m_handle) return true;
  void* handle = m_handle;
  m_handle = nullptr;
  if (::dlclose(handle) != 0) {
    const char* error = ::dlerror();
    m_error = CStringW(error ? error : "dlclose failed");
    return false;
  }
  return true;
}

void* CbDynamicLibrary::GetSymbol(const char* name) const noexcept {
  return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

CStringW CbDynamicLibrary::FileNameFor(const CStringW& stem) { return CStringW(L"lib") + stem + L".so"; }
