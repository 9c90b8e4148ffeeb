/*
 * Calls the stop function from the thread on which Windows runs a console handler. Globals lead
 * the handler to the current object, and exchanging its flag lets only the first event make the
 * call.
 */
#include "cstopsignal.h"

#include <windows.h>

#include <mutex>

namespace {

std::mutex g_mutex;
std::function<void()>* g_onStop = nullptr;
std::atomic<bool>* g_done = nullptr;

BOOL WINAPI ConsoleHandler(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  const std::lock_guard<std::mutex> guard(g_mutex);
  if (g_onStop && !g_done->exchange(true)) (*g_onStop)();
  return TRUE;
}

}  // namespace

CStopSignal::CStopSignal(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
  {
    const std::lock_guard<std::mutex> guard(g_mutex);
    g_onStop = &m_onStop;
    g_done = &m_done;
  }
  ::SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

CStopSignal::~CStopSignal() {
  ::SetConsoleCtrlHandler(ConsoleHandler, FALSE);
  // Waits for a handler that is inside the stop function, since it holds this mutex throughout.
  const std::lock_guard<std::mutex> guard(g_mutex);
  g_onStop = nullptr;
  g_done = nullptr;
}
