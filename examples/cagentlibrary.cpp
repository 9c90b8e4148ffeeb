/*
 * Opens the service agent library and resolves its three exports as a unit: if one is missing, the
 * others are dropped and the library is closed again. Failures leave their text in m_error.
 */
#include "cagentlibrary.h"

#include <type_traits>

// The typedefs must match the declarations; decltype names the exports
// without using them, so this needs no link with the library.
static_assert(std::is_same_v<decltype(&::Bind), BindFunction>);
static_assert(std::is_same_v<decltype(&::InvokeMessage), InvokeMessageFunction>);
static_assert(std::is_same_v<decltype(&::GetDiscoveryData), GetDiscoveryDataFunction>);

CAgentLibrary::~CAgentLibrary() { Unload(); }

CStringW CAgentLibrary::LibraryPath() {
  return CbDynamicLibrary::ExecutableDirectory() +
         CbDynamicLibrary::FileNameFor(CStringW(L"serviceagent") + SA_LIBRARY_POSTFIX);
}

bool CAgentLibrary::Load() {
  const CStringW path = LibraryPath();
  if (!m_library.Open(path)) {
    m_error = path + L": " + m_library.GetError();
    return false;
  }
  // The lookup is by bare name and cannot check a signature; the assertions above tie each typedef
  // to its declaration.
  m_bind = m_library.GetFunction<BindFunction>("Bind");
  m_invokeMessage = m_library.GetFunction<InvokeMessageFunction>("InvokeMessage");
  m_getDiscoveryData = m_library.GetFunction<GetDiscoveryDataFunction>("GetDiscoveryData");
  if (!m_bind || !m_invokeMessage || !m_getDiscoveryData) {
    m_error = path + L": the exports Bind, InvokeMessage and GetDiscoveryData are not all there";
    // Should closing fail in here, its error replaces the text just set.
    Unload();
    return false;
  }
  m_error.Empty();
  return true;
}

bool CAgentLibrary::Unload() {
  // Cleared before the library closes, so the getters never return addresses in unmapped code;
  // they stay null even if Close fails.
  m_bind = nullptr;
  m_invokeMessage = nullptr;
  m_getDiscoveryData = nullptr;
  if (m_library.Close()) return true;
  m_error = m_library.GetError();
  return false;
}
