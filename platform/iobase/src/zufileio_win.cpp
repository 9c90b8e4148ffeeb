/*
 * Reads and replaces whole files with Win32 calls. Reading checks kind and size through the open
 * handle and then reads in pieces, while counting against the limit. Writing creates a new file
 * beside the target, flushes and closes it, and moves it over the target. RemoveStaleTemporaries()
 * recognises such files by their names and deletes those whose writer has ended.
 */
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "zufileio.h"

namespace ZuFileIO {
namespace {

CStringW ErrorText(const wchar_t* what, DWORD error) {
  CStringW text(what);
  text += L": system error ";
  text += std::to_wstring(error).c_str();
  return text;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile() takes a 32-bit length, so large data goes out in pieces of at most 1 GiB; 2.5
    // GiB would take pieces of 1, 1 and 0.5 GiB.
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// False only when no process `pid` exists or it has ended; one this process
// may not open counts as running.
bool IsRunning(std::uint32_t pid) noexcept {
  // SYNCHRONIZE is the right needed to wait on the process below.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  // OpenProcess() gives ERROR_INVALID_PARAMETER for an id that no process has. Other errors, such
  // as denied access, prove nothing, so the process counts as running.
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended can still be opened while someone holds a handle to it, so opening it
  // is not enough. The wait of 0 ms times out just when it is still running.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// Closes the handle it holds.
class CHandle {
 public:
  explicit CHandle(HANDLE handle) noexcept : m_handle(handle) {}
  ~CHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  // A copy would close the same handle twice.
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  HANDLE Get() const noexcept { return m_handle; }

 private:
  HANDLE m_handle;
};

}  // namespace

EReadResult ReadWholeFile(const CStringW& path, std::uint64_t maxBytes, std::string& bytes, CStringW& error) {
  // The sharing flags let other processes write, rename or delete the file while it is open here,
  // so reading does not stop a writer from replacing it. FILE_FLAG_BACKUP_SEMANTICS is needed to
  // open a folder, which then gets the clear refusal below instead of an access error.
  const CHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));  // a folder opens too
  if (file.Get() == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return EReadResult::eMissing;
    error = ErrorText(L"cannot open the file", code);
    return EReadResult::eFailed;
  }
  // A pipe or a device such as NUL or CON is no settings file.
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
    error = L"not a regular file";
    return EReadResult::eFailed;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file.Get(), &information)) {
    error = ErrorText(L"cannot read the file", ::GetLastError());
    return EReadResult::eFailed;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = L"not a regular file";
    return EReadResult::eFailed;
  }
  // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes. Widening before
  // the shift keeps the high half from being lost.
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > maxBytes) {
    error = TooLargeText(maxBytes);
    return EReadResult::eFailed;
  }
  std::string result;
  result.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
      error = ErrorText(L"cannot read the file", ::GetLastError());
      return EReadResult::eFailed;
    }
    if (got == 0) break;
    // `result` never exceeds maxBytes, so the subtraction cannot wrap. With 1048000 of 1048576
    // bytes read, 576 more are accepted and 577 are refused.
    if (got > maxBytes - result.size()) {  // it grew while being read
      error = TooLargeText(maxBytes);
      return EReadResult::eFailed;
    }
    result.append(buffer, got);
  }
  bytes = std::move(result);
  return EReadResult::eRead;
}

bool WriteFileAtomically(const CStringW& path, std::string_view bytes, CStringW& error) {
  if (path.IsEmpty()) {
    error = L"the path is empty";
    return false;
  }
  // Gives each write in this process its own name, even when threads write the same path at once.
  static std::atomic<unsigned int> counter{0};
  CStringW temporary = path;
  temporary += L".tmp.";
  temporary += std::to_wstring(::GetCurrentProcessId()).c_str();
  temporary += L".";
  temporary += std::to_wstring(counter.fetch_add(1)).c_str();

  // CREATE_NEW fails if the name exists, so another writer's file is not overwritten. Share mode 0
  // keeps others from opening the file while it is incomplete.
  const HANDLE file = ::CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrorText(L"cannot create the new file", ::GetLastError());
    return false;
  }
  const wchar_t* failure = nullptr;
  DWORD failureCode = 0;
  // Keeps the first failure with its code, which the later close or delete could replace.
  const auto check = [&](bool ok, const wchar_t* what) {
    if (!ok && !failure) {
      failure = what;
      failureCode = ::GetLastError();
    }
  };
  check(WriteAll(file, bytes), L"cannot write the new file");
  if (!failure) check(::FlushFileBuffers(file) != 0, L"cannot flush the new file");
  // Must come before the move, because a file opened with share mode 0 cannot be renamed while the
  // handle is open. It runs after a failure as well, so that the file can be deleted.
  check(::CloseHandle(file) != 0, L"cannot close the new file");
  if (!failure) {
    // Both names lie in the same folder, so this is a rename and not a copy. The write-through
    // flag makes the call return after the move has reached the disk.
    check(::MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0,
          L"cannot replace the file");
  }
  if (failure) {
    error = ErrorText(failure, failureCode);
    ::DeleteFileW(temporary);
    return false;
  }
  return true;
}

void RemoveStaleTemporaries(const CStringW& path) noexcept {
  try {
    if (path.IsEmpty()) return;
    const std::wstring& target = path.Str();
    // The separator stays with the folder part, so that folder and name can simply be joined:
    // "C:\cfg\a.ini" gives "C:\cfg\" and "a.ini", and "C:a.ini" gives "C:" and "a.ini".
    const std::size_t separator = target.find_last_of(L"\\/:");
    const std::wstring directory = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    const std::wstring base = separator == std::wstring::npos ? target : target.substr(separator + 1);
    WIN32_FIND_DATAW found;
    // The pattern is just a first sieve. It also finds a name such as "a.ini.tmp.old", for which
    // TemporaryWriter() returns 0, so that file stays.
    const HANDLE search = ::FindFirstFileW((target + L".tmp.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> stale;
    const std::uint32_t self = ::GetCurrentProcessId();
    do {
      const std::uint32_t writer = TemporaryWriter(std::wstring_view(found.cFileName), std::wstring_view(base));
      // A file with this process's own id may be in use by another thread. Names are collected
      // first and deleted after the search is closed.
      if (writer != 0 && writer != self && !IsRunning(writer)) stale.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::wstring& name : stale) ::DeleteFileW((directory + name).c_str());
  } catch (...) {
  }
}

}  // namespace ZuFileIO
