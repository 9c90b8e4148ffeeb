#include "cstopsignal.h"

#include <pthread.h>

#include <csignal>

namespace {

void Ignore(int) {}

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

CStopSignal::CStopSignal(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
  const sigset_t signals = StopSignals();
  // A shell starts background jobs with SIGINT ignored, and POSIX lets an
  // ignored signal be discarded even while blocked: a handler keeps it for sigwait.
  struct sigaction action {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  m_thread = std::thread([this, signals] {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    // The destructor wakes the thread with SIGTERM too, after setting m_done.
    if (!m_done.exchange(true)) m_onStop();
  });
}

CStopSignal::~CStopSignal() {
  if (!m_done.exchange(true)) pthread_kill(m_thread.native_handle(), SIGTERM);
  m_thread.join();
}
