/*
 * Resolves string ids in two layers: a map of overrides that can change at run time, and a
 * constant table compiled in. GetString asks the map first and falls back to the table, so
 * SetString hides a built-in text without altering it and ResetString uncovers it again. A shared
 * mutex guards the map alone; the table never changes and is read without it.
 */
#include "resbase/zucresmanager.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace {

struct SBuiltInText {
  unsigned int m_id;
  const wchar_t* m_text;
};

// GetString takes the first row that matches, so a second row with the same id would never be
// reached.
constexpr SBuiltInText kBuiltInTexts[] = {
    {ZuCResManager::eIdFormattingFailed,
     L"The error could not be described. Please give the error code and the details to your system administrator."},
    {ZuCResManager::eIdServerFailed,
     L"The server at %s could not be reached or reported an error. Check the network connection and the server "
     L"settings, then try again."},
    {ZuCResManager::eIdPatientServiceError,
     L"The patient service at %s reported an unexpected error. Try again; if the problem persists, contact your "
     L"system administrator."},
    {ZuCResManager::eIdPatientServiceBusy,
     L"The patient service at %s is busy and cannot take the request now. Try again in a few moments."},
    {ZuCResManager::eIdPatientNotFound,
     L"The patient was not found by the patient service at %s. Check the patient's details and search again."},
    {ZuCResManager::eIdPatientLocked,
     L"The patient is being edited by another user (patient service at %s). Try again when the other user has "
     L"finished."},
    {ZuCResManager::eIdInvalidQuery,
     L"The patient service at %s did not accept the search. Check the search criteria and try again."},
    {ZuCResManager::eIdAccessDenied,
     L"The patient service at %s denied access to this patient's data. Ask your system administrator for the "
     L"required rights."},
    {ZuCResManager::eIdDatabaseUnavailable,
     L"The patient database behind the patient service at %s is not available. Try again later or contact your "
     L"system administrator."},
    {ZuCResManager::eIdTimeout,
     L"The patient service at %s did not answer in time. Try again; if the problem persists, contact your system "
     L"administrator."},
};

}  // namespace

struct ZuCResManager::SState {
  mutable std::shared_mutex m_lock;
  std::map<unsigned int, CStringW> m_overrides;
};

ZuCResManager::ZuCResManager() : m_state(std::make_unique<SState>()) {}

ZuCResManager::~ZuCResManager() = default;

bool ZuCResManager::GetString(const unsigned int& id, CStringT<wchar_t>& text) const {
  {
    // Held through the copy as well as the search, because a writer could replace or erase the
    // entry once the lock is released.
    std::shared_lock lock(m_state->m_lock);
    const auto found = m_state->m_overrides.find(id);
    if (found != m_state->m_overrides.end()) {
      // An override with an empty text counts as found too, so the built-in text stays hidden.
      text = found->second;
      return true;
    }
  }
  for (const SBuiltInText& entry : kBuiltInTexts) {
    if (entry.m_id == id) {
      text = entry.m_text;
      return true;
    }
  }
  return false;
}

void ZuCResManager::SetString(unsigned int id, const CStringW& text) {
  std::unique_lock lock(m_state->m_lock);
  // Adds the entry or replaces an earlier one: after SetString(4267, text), GetString(4267) gives
  // that text until ResetString(4267).
  m_state->m_overrides[id] = text;
}

void ZuCResManager::ResetString(unsigned int id) {
  std::unique_lock lock(m_state->m_lock);
  // Erasing an id that has no override does nothing.
  m_state->m_overrides.erase(id);
}

// Built while this library loads (below), so that it is destroyed only when this
// library goes: every library that uses it loads after it and runs its static
// destructors before it, at unload and at exit alike.
template <>
ZuCResManager& CbSingleton<ZuCResManager>::GetInstance() {
  // Constructed by the first call; concurrent first calls wait until that construction is done.
  static ZuCResManager instance;
  return instance;
}

namespace {
// The comma expression calls GetInstance for its effect and yields true as the value to store.
[[maybe_unused]] const bool g_builtAtLoad = (CbSingleton<ZuCResManager>::GetInstance(), true);
}  // namespace
