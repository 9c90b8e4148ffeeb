#include <windows.h>

#include <atomic>
#include <string>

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
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

EReadResult ReadWholeFile(const CStringW& path, std::string& bytes, CStringW& error) {
  const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return EReadResult::eMissing;
    error = ErrorText(L"cannot open the file", code);
    return EReadResult::eFailed;
  }
  std::string result;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      error = ErrorText(L"cannot read the file", ::GetLastError());
      ::CloseHandle(file);
      return EReadResult::eFailed;
    }
    if (got == 0) break;
    result.append(buffer, got);
  }
  ::CloseHandle(file);
  bytes = std::move(result);
  return EReadResult::eRead;
}

bool WriteFileAtomically(const CStringW& path, std::string_view bytes, CStringW& error) {
  if (path.IsEmpty()) {
    error = L"the path is empty";
    return false;
  }
  static std::atomic<unsigned int> counter{0};
  CStringW temporary = path;
  temporary += L".tmp.";
  temporary += std::to_wstring(::GetCurrentProcessId()).c_str();
  temporary += L".";
  temporary += std::to_wstring(counter.fetch_add(1)).c_str();

  const HANDLE file = ::CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrorText(L"cannot create the new file", ::GetLastError());
    return false;
  }
  const wchar_t* failure = nullptr;
  DWORD failureCode = 0;
  const auto check = [&](bool ok, const wchar_t* what) {
    if (!ok && !failure) {
      failure = what;
      failureCode = ::GetLastError();
    }
  };
  check(WriteAll(file, bytes), L"cannot write the new file");
  if (!failure) check(::FlushFileBuffers(file) != 0, L"cannot flush the new file");
  check(::CloseHandle(file) != 0, L"cannot close the new file");
  if (!failure) {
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

}  // namespace ZuFileIO
