/*
 * Keeps typed values in memory together with the layout of the file they came from, and guards
 * both with one reader-writer lock. A load reads and parses into locals first and takes the lock
 * just to move the result in. A change is made in memory, then saved through SaveAttached() and
 * TrySave(), and is undone when the save fails. TrySave() and SaveAttached() take no lock
 * themselves, so the caller must already hold it exclusively.
 */
#include "iobase/zucparametermanagercore.h"

#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "zufileio.h"
#include "zuparameterfile.h"

struct ZuCParameterManagerCore::SState {
  mutable std::shared_mutex m_lock;
  ZuParameterFile::ValueMap m_values;
  ZuParameterFile::SLayout m_layout;
  CStringW m_attachedPath;

  // Layout and values must change together, because the next save compares the entries recorded in
  // the layout with the values. Moving them cannot fail, so a load that has got this far
  // completes.
  void Adopt(ZuParameterFile::SLayout& layout, ZuParameterFile::ValueMap& values) noexcept {
    m_layout = std::move(layout);
    m_values = std::move(values);
  }

  // Writes the values to `path`; on success the written layout becomes the one
  // kept. Removes what dead writers left beside it first. Throws only std::bad_alloc.
  bool TrySave(const CStringW& path, CStringW& error) {
    // The new layout is built apart from m_layout, so a failed write leaves the kept layout
    // matching the file still on disk.
    ZuParameterFile::SLayout rendered;
    const std::string bytes = ZuParameterFile::Render(m_layout, m_values, rendered);
    // Checked before the disk is touched: a file of 1048577 bytes could be written but would be
    // refused by the next read. Exactly 1048576 bytes still passes.
    if (bytes.size() > kMaxFileBytes) {
      error = ZuFileIO::TooLargeText(kMaxFileBytes);
      return false;
    }
    ZuFileIO::RemoveStaleTemporaries(path);
    if (!ZuFileIO::WriteFileAtomically(path, bytes, error)) return false;
    m_layout = std::move(rendered);
    return true;
  }

  // Saves to the attached file, if any. Never throws.
  bool SaveAttached() noexcept {
    // With no file attached a change counts as saved, so the callers need no separate case for a
    // store that lives in memory.
    if (m_attachedPath.IsEmpty()) return true;
    try {
      CStringW error;
      return TrySave(m_attachedPath, error);
    } catch (...) {
      // Running out of memory is reported like a failed write, so that the caller reaches its code
      // for undoing the change.
      return false;
    }
  }

  // Reads and parses `path`. A missing file is empty when `missingIsEmpty`, a fault otherwise.
  // Every failure, running out of memory included, is a ZuCParameterFileException.
  static void Read(const CStringW& path, bool missingIsEmpty, ZuParameterFile::SLayout& layout,
                   ZuParameterFile::ValueMap& values) {
    try {
      ReadUnguarded(path, missingIsEmpty, layout, values);
    } catch (const ZuCParameterFileException&) {
      // Passed on as it is, since it already holds the line and the reason that the general texts
      // below would lose.
      throw;
    } catch (const std::bad_alloc&) {
      // This clause must stand before the one for std::exception, from which std::bad_alloc
      // derives.
      throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::LoadFromFile", path, 0,
                                      L"not enough memory to read the file");
    } catch (const std::exception&) {
      throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::LoadFromFile", path, 0,
                                      L"cannot read the file");
    }
  }

  static void ReadUnguarded(const CStringW& path, bool missingIsEmpty, ZuParameterFile::SLayout& layout,
                            ZuParameterFile::ValueMap& values) {
    std::string bytes;
    CStringW error;
    switch (ZuFileIO::ReadWholeFile(path, kMaxFileBytes, bytes, error)) {
      case ZuFileIO::EReadResult::eMissing:
        // Leaves `layout` and `values` as the caller passed them, so they must come in empty to
        // stand for an empty file.
        if (missingIsEmpty) return;
        throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::LoadFromFile", path, 0,
                                        L"the file does not exist");
      case ZuFileIO::EReadResult::eFailed:
        throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::LoadFromFile", path, 0, error);
      case ZuFileIO::EReadResult::eRead: break;
    }
    ZuParameterFile::SParseError parseError;
    if (!ZuParameterFile::Parse(bytes, layout, values, parseError)) {
      throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::LoadFromFile", path,
                                      parseError.m_line, parseError.m_reason);
    }
  }
};

ZuCParameterManagerCore::ZuCParameterManagerCore() : m_state(std::make_unique<SState>()) {}

ZuCParameterManagerCore::~ZuCParameterManagerCore() = default;

CbCheckReturn<bool, CbCheckReturnPolicyAssert> ZuCParameterManagerCore::GetParameterValue(const CStringT<wchar_t>& key,
                                                                                          CbVariant& value) const {
  std::shared_lock lock(m_state->m_lock);
  const auto found = m_state->m_values.find(key);
  if (found == m_state->m_values.end()) return false;
  // The value is assigned while the shared lock is held, because a writer could replace or erase
  // the entry as soon as it is released.
  value = found->second;
  return true;
}

CbCheckReturn<bool, CbCheckReturnPolicyAssert> ZuCParameterManagerCore::SetParameterValue(const CStringT<wchar_t>& key,
                                                                                          const CbVariant& value) {
  try {
    // Needs nothing but the arguments, so a refused key or value never waits for the lock.
    if (!ZuParameterFile::CanStore(key, value)) return false;
    std::unique_lock lock(m_state->m_lock);
    auto& values = m_state->m_values;
    // Stays empty when the key is new. That tells the undo step whether to put an old value back
    // or to erase the key.
    std::optional<CbVariant> previous;
    if (const auto found = values.find(key); found != values.end()) previous = found->second;
    values[key] = value;
    if (m_state->SaveAttached()) return true;
    if (previous) {
      values[key] = *previous;
    } else {
      values.erase(key);
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool ZuCParameterManagerCore::RemoveParameter(const CStringW& key) {
  std::unique_lock lock(m_state->m_lock);
  // Taking the node out instead of erasing it keeps key and value alive, so a failed save can put
  // the same node back without allocating memory.
  auto node = m_state->m_values.extract(key);
  if (node.empty()) return false;
  if (m_state->SaveAttached()) return true;
  m_state->m_values.insert(std::move(node));
  return false;
}

bool ZuCParameterManagerCore::Clear() {
  std::unique_lock lock(m_state->m_lock);
  // Swapping sets the old values aside without copying them, and swapping again restores them if
  // the save fails.
  ZuParameterFile::ValueMap previous;
  previous.swap(m_state->m_values);
  if (m_state->SaveAttached()) return true;
  previous.swap(m_state->m_values);
  return false;
}

std::vector<CStringW> ZuCParameterManagerCore::GetKeys() const {
  std::shared_lock lock(m_state->m_lock);
  std::vector<CStringW> keys;
  keys.reserve(m_state->m_values.size());
  for (const auto& entry : m_state->m_values) keys.push_back(entry.first);
  return keys;
}

void ZuCParameterManagerCore::LoadFromFile(const CStringW& path) {
  ZuParameterFile::SLayout layout;
  ZuParameterFile::ValueMap values;
  // Reading and parsing happen before the lock is taken, so other threads are not held up by the
  // disk, and a fault leaves the store untouched.
  SState::Read(path, false, layout, values);
  std::unique_lock lock(m_state->m_lock);
  m_state->Adopt(layout, values);
}

void ZuCParameterManagerCore::SaveToFile(const CStringW& path) {
  std::unique_lock lock(m_state->m_lock);
  CStringW error;
  bool saved = false;
  try {
    saved = m_state->TrySave(path, error);
  } catch (const std::bad_alloc&) {
    // TrySave() leaves `error` unset when it throws, so the reason is supplied here.
    error = L"not enough memory to write the file";
  }
  if (!saved) {
    throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::SaveToFile", path, 0, error);
  }
}

void ZuCParameterManagerCore::AttachFile(const CStringW& path) {
  // An empty attached path stands for "no file attached", so attaching one would look like success
  // and then save nothing.
  if (path.IsEmpty()) {
    throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::AttachFile", path, 0,
                                    L"the path is empty");
  }
  ZuParameterFile::SLayout layout;
  ZuParameterFile::ValueMap values;
  SState::Read(path, true, layout, values);
  // The path is copied before the lock, as the copy may run out of memory. Under the lock nothing
  // but moves and a swap remain, so store and attachment change together.
  CStringW attached;
  try {
    attached = path;
  } catch (const std::bad_alloc&) {
    throw ZuCParameterFileException(__FILE__, __LINE__, "ZuCParameterManagerCore::AttachFile", path, 0,
                                    L"not enough memory to attach the file");
  }
  {
    std::unique_lock lock(m_state->m_lock);
    m_state->Adopt(layout, values);
    m_state->m_attachedPath.Swap(attached);
  }
  ZuFileIO::RemoveStaleTemporaries(path);
}

void ZuCParameterManagerCore::DetachFile() noexcept {
  std::unique_lock lock(m_state->m_lock);
  // The layout is kept, so a later SaveToFile() still writes the comments and order of the file
  // read last.
  m_state->m_attachedPath.Empty();
}

CStringW ZuCParameterManagerCore::GetAttachedFile() const {
  std::shared_lock lock(m_state->m_lock);
  return m_state->m_attachedPath;
}

template <>
ZuCParameterManagerCore& CbSingleton<ZuCParameterManagerCore>::GetInstance() {
  // Built on the first call; the language makes concurrent first calls wait until it is complete.
  static ZuCParameterManagerCore instance;
  return instance;
}
