#include "support/interruption.hpp"

#include <signal.h>

#include <cstring>

#include "support/stop.hpp"

namespace support {
namespace {

volatile sig_atomic_t g_signal = 0;

extern "C" void record_signal(int signo) { g_signal = signo; }

}  // namespace

void catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait on a worker returns with EINTR and looks at the
  // flag. SA_RESETHAND: the second signal takes the default action.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interruption() { return g_signal; }

std::string signal_name(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGPIPE: return "SIGPIPE";
    case SIGBUS: return "SIGBUS";
    default: return "signal " + std::to_string(signo);
  }
}

void check_interruption(const std::string& where) {
  const int signo = g_signal;
  if (signo == 0) return;
  throw Failure(kStatusInterrupted, "interrupted by " + signal_name(signo) + (where.empty() ? "" : " " + where));
}

}  // namespace support
