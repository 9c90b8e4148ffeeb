// A bare libmicrohttpd server: the reference service's daemon set-up and
// nothing else, answering every request with the bytes of one file. The
// baseline of measure.sh.
//
//   barehttpserver FILE THREADS    prints "listening on PORT", stops on SIGINT

#include <microhttpd.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Filled before the daemon starts and only read afterwards, so its threads share it without a
// lock.
std::string g_reply;

MHD_Result Answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                  std::size_t* uploadSize, void** context) {
  // libmicrohttpd calls the handler several times for one request, and `*context` is null on the
  // first call, when only the headers are in. Any non-null pointer serves as the mark that this
  // call has passed.
  if (!*context) {
    *context = connection;
    return MHD_YES;
  }
  // Zero reports the uploaded bytes as consumed. The reply waits for a later call with no data
  // left, when the body has been read whole.
  if (*uploadSize > 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  // The persistent mode sends straight from g_reply without a copy, so the string must stay
  // unchanged until the daemon has stopped.
  MHD_Response* response = MHD_create_response_from_buffer(g_reply.size(), g_reply.data(), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/xml; charset=utf-8");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  // Gives up this function's reference; a queued response is kept by the library until it is sent.
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: barehttpserver FILE THREADS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  g_reply.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the daemon starts, because its threads inherit this mask. A SIGINT or SIGTERM
  // then stays pending for sigwait below and does not end the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Port 0 lets the system choose a free port, which is read back from the daemon for the line
  // printed below.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Answer, nullptr,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned int>(std::atoi(argv[2])), MHD_OPTION_CONNECTION_LIMIT, 1024u,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(64 * 1024), MHD_OPTION_CONNECTION_TIMEOUT, 10u,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_END);
  if (!daemon) return 1;
  std::printf("listening on %u\n", MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port);
  // Output to a pipe is buffered, and the next step blocks: without the flush a waiting script
  // would not see the port.
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  MHD_stop_daemon(daemon);
  return 0;
}
