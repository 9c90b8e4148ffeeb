#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include "xmlhashsalt.h"

namespace Persistence::XmlHashSalt {
namespace {

// Fills the rest from /dev/urandom, for a kernel without getrandom.
bool FromDevice(unsigned char* out, std::size_t size) noexcept {
  const int file = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  while (size != 0) {
    const ssize_t got = ::read(file, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  ::close(file);
  return size == 0;
}

void OnForkInChild() { Forget(); }

}  // namespace

bool SystemEntropy(void* out, std::size_t size) noexcept {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size != 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FromDevice(bytes, size);
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Registered with the library's handle: unloading the library withdraws it.
void ForgetAfterFork() noexcept { ::pthread_atfork(nullptr, nullptr, &OnForkInChild); }

}  // namespace Persistence::XmlHashSalt
