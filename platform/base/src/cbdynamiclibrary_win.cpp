/*
 * Loads DLLs through LoadLibraryW and keeps one handle; a failed load or unload leaves a text with
 * the system error number in m_error, while a failed symbol lookup only returns null.
 */
#include <windows.h>

#include <string>

#include "base/cbdynamiclibrary.h"

namespace {

CStringW LastErrorText(const wchar_t* what) {
  CStringW text(what);
  text += L" failed, error ";
  text += std::to_wstring(::GetLastError()).c_str();
  return text;
}

}  // namespace

bool CbDynamicLibrary::Open(const CStringW& path) {
  Close();
  m_handle = reinterpret_cast<void*>(::LoadLibraryW(path));
  if (!m_handle) {
    m_error = LastErrorText(L"LoadLibraryW");
    return false;
  }
  // Also discards an error that the Close above may have recorded.
  m_error.Empty();
  return true;
}

bool CbDynamicLibrary::Close() {
  if (!m_handle) return true;
  HMODULE handle = reinterpret_cast<HMODULE>(m_handle);
  m_handle = nullptr;
  if (!::FreeLibrary(handle)) {
    m_error = LastErrorText(L"FreeLibrary");
    return false;
  }
  return true;
}

void* CbDynamicLibrary::GetSymbol(const char* name) const noexcept {
  return m_handle ? reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(m_handle), name)) : nullptr;
}

CStringW CbDynamicLibrary::FileNameFor(const CStringW& stem) { return stem + L".dll"; }

CStringW CbDynamicLibrary::ExecutableDirectory() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A length equal to the buffer size means the path was cut off, so it counts as failure.
  if (length == 0 || length >= path.size()) return CStringW();
  path.resize(length);
  // Without a separator, npos + 1 wraps to 0 and the whole text is erased.
  path.erase(path.find_last_of(L"\\/") + 1);
  return CStringW(path);
}
