/*
 * Loads shared objects through dlopen and keeps one handle plus the last error text, so Open drops
 * the previous library before loading the next.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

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
  // Cleared before dlclose, so a failed close is not tried again by the destructor.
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

CStringW CbDynamicLibrary::ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return CStringW();
  // readlink writes no NUL, so the returned length must bound the text.
  std::string text(path, static_cast<std::size_t>(length));
  // Keeps the slash: "/opt/app/host" becomes "/opt/app/".
  text.erase(text.rfind('/') + 1);
  return CStringW(CStringA(text.c_str()));
}
