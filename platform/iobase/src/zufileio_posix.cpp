/*
 * Reads and replaces whole files with POSIX calls. Reading opens the file first and then checks
 * its kind and size through the descriptor, so that the checks and the data concern the same file.
 * Writing goes to a new file in the same folder, which is flushed and then renamed over the
 * target. The process id in the new file's name later lets RemoveStaleTemporaries() tell a dead
 * writer's file from one still in use.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/cbtext.h"
#include "zufileio.h"

namespace ZuFileIO {
namespace {

// `error` is an errno value. It is passed in rather than read here, because building the text may
// change errno.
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
    // write() may take fewer bytes than it was given, so the loop goes on with the rest; a call
    // interrupted by a signal before writing anything is repeated.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The folder holding `path` and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a.cfg" gives "." and "a.cfg", "/a.cfg" gives "/" and "a.cfg", and "/etc/a.cfg" gives "/etc"
  // and "a.cfg".
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Makes the rename itself durable; a failure here loses nothing already visible.
void SyncDirectory(const std::string& directory) noexcept {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// False only when no process `pid` exists; one of another user counts as running.
bool IsRunning(std::uint32_t pid) noexcept {
  // kill() takes 0 and negative ids as process groups, and an id above INT_MAX would turn negative
  // in the cast. Such ids count as running, so their files are kept.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return true;
  // Signal 0 is not delivered; it merely tests whether the process exists. EPERM also proves that
  // it does, so ESRCH alone means it is gone.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Closes the descriptor it holds.
class CFile {
 public:
  explicit CFile(int fd) noexcept : m_fd(fd) {}
  ~CFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice, and by then the number could belong to another
  // file.
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  int Get() const noexcept { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

EReadResult ReadWholeFile(const CStringW& path, std::uint64_t maxBytes, std::string& bytes, CStringW& error) {
  std::string narrow;
  if (!ToNarrowPath(path, narrow, error)) return EReadResult::eFailed;
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  const CFile file(::open(narrow.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) {
    // ENOENT is also what open() gives when a folder in the path does not exist, so that counts as
    // a missing file too.
    if (errno == ENOENT) return EReadResult::eMissing;
    error = ErrorText(L"cannot open the file", errno);
    return EReadResult::eFailed;
  }
  struct stat status;
  if (::fstat(file.Get(), &status) != 0) {
    error = ErrorText(L"cannot read the file", errno);
    return EReadResult::eFailed;
  }
  if (!S_ISREG(status.st_mode)) {
    error = L"not a regular file";
    return EReadResult::eFailed;
  }
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    error = TooLargeText(maxBytes);
    return EReadResult::eFailed;
  }
  std::string result;
  // The size from fstat() is just a hint for the memory needed; the loop reads until the end of
  // the file, whatever its size is by then.
  result.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = ErrorText(L"cannot read the file", errno);
      return EReadResult::eFailed;
    }
    if (got == 0) break;
    // `result` never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 1048576 and
    // 64 full buffers read, 0 bytes remain, and one more byte is refused.
    if (static_cast<std::uint64_t>(got) > maxBytes - result.size()) {  // it grew while being read
      error = TooLargeText(maxBytes);
      return EReadResult::eFailed;
    }
    result.append(buffer, static_cast<std::size_t>(got));
  }
  // The caller's string is set on success alone; a failed read leaves it as it was.
  bytes = std::move(result);
  return EReadResult::eRead;
}

bool WriteFileAtomically(const CStringW& path, std::string_view bytes, CStringW& error) {
  std::string target;
  if (!ToNarrowPath(path, target, error)) return false;
  const std::string directory = SplitPath(target).first;
  // Shared by the threads of this process, so that two writers of the same path get different
  // names; the process id separates them from other processes.
  static std::atomic<unsigned int> counter{0};
  const std::string temporary =
      target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));

  // The new file keeps the permissions of the one it replaces.
  struct stat existing;
  const bool replaces = ::stat(target.c_str(), &existing) == 0;

  // O_EXCL makes the call fail if the name exists, so another writer's file is never overwritten.
  // The mode 0666 is narrowed by the umask.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = ErrorText(L"cannot create the new file", errno);
    return false;
  }
  const wchar_t* failure = nullptr;
  int failureErrno = 0;
  // Keeps the first failure and its errno, since the close and unlink that follow may change
  // errno.
  const auto check = [&](bool ok, const wchar_t* what) {
    if (!ok && !failure) {
      failure = what;
      failureErrno = errno;
    }
  };
  // Set with fchmod() because the mode given to open() is cut by the umask. The mask 07777 drops
  // the file type bits from st_mode.
  if (replaces) check(::fchmod(fd, existing.st_mode & 07777) == 0, L"cannot set the new file's permissions");
  if (!failure) check(WriteAll(fd, bytes), L"cannot write the new file");
  // The data must reach the disk before the rename, or a crash could leave the target's name on a
  // file with missing content.
  if (!failure) check(::fsync(fd) == 0, L"cannot flush the new file");
  // Runs after a failure too, so that the descriptor is not leaked; a close error on an otherwise
  // good file also stops the rename.
  check(::close(fd) == 0, L"cannot close the new file");
  if (!failure) check(::rename(temporary.c_str(), target.c_str()) == 0, L"cannot replace the file");
  if (failure) {
    error = ErrorText(failure, failureErrno);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncDirectory(directory);
  return true;
}

void RemoveStaleTemporaries(const CStringW& path) noexcept {
  try {
    std::string target;
    CStringW ignored;
    if (!ToNarrowPath(path, target, ignored)) return;
    const auto [directory, base] = SplitPath(target);
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) return;
    // Names are collected first and removed after the folder is closed, as removing entries during
    // the scan could disturb what readdir() returns.
    std::vector<std::string> stale;
    const auto self = static_cast<std::uint32_t>(::getpid());
    while (const dirent* entry = ::readdir(folder)) {
      const std::uint32_t writer = TemporaryWriter(std::string_view(entry->d_name), std::string_view(base));
      // Files with this process's own id stay, because another thread may be writing one of them.
      if (writer != 0 && writer != self && !IsRunning(writer)) stale.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    for (const std::string& name : stale) ::unlink((directory + "/" + name).c_str());
  } catch (...) {
  }
}

}  // namespace ZuFileIO
