#include "support/interruption.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "support/stop.hpp"

namespace support {
namespace {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_waiting = 0;
volatile sig_atomic_t g_final_status = -1;  // the run's exit status once it has ended
char g_message[160];  // "<program>: interrupted by SIG" (the name follows)
std::size_t g_message_length = 0;

void write_stderr(const char* text, std::size_t length) {
  if (::write(2, text, length) < 0) { /* nothing left to tell it to */ }
}

extern "C" void record_signal(int signo) {
  // The run has ended (its files and report are complete): a signal now,
  // e.g. mpirun ending the other ranks, keeps the run's own status.
  if (g_final_status >= 0) ::_exit(g_final_status);
  g_signal = signo;
  if (g_waiting != 0) return;
  // Only async-signal-safe calls from here on.
  write_stderr(g_message, g_message_length);
  if (signo == SIGINT) write_stderr("INT\n", 4);
  else write_stderr("TERM\n", 5);
  ::_exit(kStatusInterrupted);
}

}  // namespace

InterruptibleWait::InterruptibleWait() { g_waiting = 1; }
InterruptibleWait::~InterruptibleWait() { g_waiting = 0; }

void catch_interruptions(const std::string& program) {
  const std::string message = program.substr(0, 100) + ": interrupted by SIG";
  std::memcpy(g_message, message.data(), message.size());
  g_message_length = message.size();
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait on a worker returns with EINTR and looks at the
  // flag. SA_RESETHAND: a second signal takes the default action.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void run_ended(int status) { g_final_status = status < 0 ? 255 : status & 0xff; }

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
