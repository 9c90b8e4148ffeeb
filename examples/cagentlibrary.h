#pragma once

#include "base/cbdynamiclibrary.h"
#include "base/cstringt.h"
#include "serviceagent/discoverydata.h"
#include "serviceagent/serviceagent.h"

// The service agent library, loaded at run time from the executable's folder,
// and the plain exports this host calls, looked up by name.
//
// Loading runs the library's static objects: they register its six wrapper
// factories with the container and its two exception formatters with the
// common formatter. Unloading withdraws them. Every object the container made
// through those factories runs the library's code: release them all
// (IOC::CContainer().Clear()) before Unload, and let no exception object of the
// library outlive it either.
class CAgentLibrary {
 public:
  CAgentLibrary() = default;
  ~CAgentLibrary();
  CAgentLibrary(const CAgentLibrary&) = delete;
  CAgentLibrary& operator=(const CAgentLibrary&) = delete;

  // Loads the library and looks up its exports. False, with GetError(), when
  // the file does not load or an export is missing (the library is then unloaded).
  bool Load();
  // Unloads the library; false, with GetError(), when the system refuses.
  bool Unload();

  // The file loaded, or to be loaded: ExecutableDirectory() + FileNameFor() of
  // "serviceagent" with the build's library postfix ("d" in a Debug build).
  static CStringW LibraryPath();
  const CStringW& GetError() const noexcept { return m_error; }

  BindFunction Bind() const noexcept { return m_bind; }
  InvokeMessageFunction InvokeMessage() const noexcept { return m_invokeMessage; }
  GetDiscoveryDataFunction GetDiscoveryData() const noexcept { return m_getDiscoveryData; }

 private:
  CbDynamicLibrary m_library;
  CStringW m_error;
  BindFunction m_bind = nullptr;
  InvokeMessageFunction m_invokeMessage = nullptr;
  GetDiscoveryDataFunction m_getDiscoveryData = nullptr;
};
