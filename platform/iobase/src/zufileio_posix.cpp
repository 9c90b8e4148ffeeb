#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/cbtext.h"
#include "zufileio.h"

namespace ZuFileIO {
namespace {

CStringW ErrorText(const wchar_t* what, int error) {
  CStringW text(what);
  text += L": ";
  text += CStringW(Cb::Utf8ToWide(std::generic_category().message(error)));
  return text;
}

bool ToNarrowPath(const CStringW& path, std::string& narrow, CStringW& error) {
  if (path.IsEmpty() || !Cb::TryWideToUtf8(path.View(), narrow)) {
    error = L"the path is empty or cannot be converted to UTF-8";
    return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself durable; a failure here loses nothing already visible.
void SyncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

EReadResult ReadWholeFile(const CStringW& path, std::string& bytes, CStringW& error) {
  std::string narrow;
  if (!ToNarrowPath(path, narrow, error)) return EReadResult::eFailed;
  const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return EReadResult::eMissing;
    error = ErrorText(L"cannot open the file", errno);
    return EReadResult::eFailed;
  }
  std::string result;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = ErrorText(L"cannot read the file", errno);
      ::close(fd);
      return EReadResult::eFailed;
    }
    if (got == 0) break;
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  bytes = std::move(result);
  return EReadResult::eRead;
}

bool WriteFileAtomically(const CStringW& path, std::string_view bytes, CStringW& error) {
  std::string target;
  if (!ToNarrowPath(path, target, error)) return false;
  static std::atomic<unsigned int> counter{0};
  const std::string temporary = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));

  // The new file keeps the permissions of the one it replaces.
  struct stat existing;
  const bool replaces = ::stat(target.c_str(), &existing) == 0;

  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = ErrorText(L"cannot create the new file", errno);
    return false;
  }
  const wchar_t* failure = nullptr;
  int failureErrno = 0;
  const auto check = [&](bool ok, const wchar_t* what) {
    if (!ok && !failure) {
      failure = what;
      failureErrno = errno;
    }
  };
  if (replaces) check(::fchmod(fd, existing.st_mode & 07777) == 0, L"cannot set the new file's permissions");
  if (!failure) check(WriteAll(fd, bytes), L"cannot write the new file");
  if (!failure) check(::fsync(fd) == 0, L"cannot flush the new file");
  check(::close(fd) == 0, L"cannot close the new file");
  if (!failure) check(::rename(temporary.c_str(), target.c_str()) == 0, L"cannot replace the file");
  if (failure) {
    error = ErrorText(failure, failureErrno);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncDirectoryOf(target);
  return true;
}

}  // namespace ZuFileIO
