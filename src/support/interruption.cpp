#include "support/interruption.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/stop.hpp"

namespace support {
namespace {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_waiting = 0;
volatile sig_atomic_t g_ending = 0;
volatile sig_atomic_t g_final_status = -1;  // the run's exit status once it has ended
char g_message[160];  // "<program>: interrupted by SIG" (the name follows)
volatile sig_atomic_t g_message_length = 0;

void write_stderr(const char* text, std::size_t length) {
  if (::write(2, text, length) < 0) { /* nothing left to tell it to */ }
}

extern "C" void record_signal(int signo) {
  // The run has ended (its files and report are complete): a signal now,
  // e.g. mpirun ending the other ranks, keeps the run's own status.
  if (g_final_status >= 0) ::_exit(g_final_status);
  if (g_ending != 0) return;  // its report is being written
  // A stop is under way already (a repeated signal, or the same one sent to
  // the process and to its group): it ends the run.
  if (g_signal != 0) return;
  g_signal = signo;
  if (g_waiting != 0) return;
  // Only async-signal-safe calls from here on.
  write_stderr(g_message, static_cast<std::size_t>(g_message_length));
  if (signo == SIGINT) write_stderr("INT\n", 4);
  else write_stderr("TERM\n", 5);
  ::_exit(kStatusInterrupted);
}

// The message's start, "<name>: interrupted by SIG", from a name of `length` bytes.
void set_message(const char* name, std::size_t length) {
  static constexpr char kTail[] = ": interrupted by SIG";
  if (length > 100) length = 100;
  std::size_t n = 0;
  for (; n < length; ++n) g_message[n] = name[n];
  for (std::size_t i = 0; i + 1 < sizeof kTail; ++i) g_message[n++] = kTail[i];
  g_message_length = static_cast<sig_atomic_t>(n);
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait on a worker returns with EINTR and looks at the
  // flag. Both signals are held while the handler runs.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

InterruptibleWait::InterruptibleWait() { g_waiting = 1; }
InterruptibleWait::~InterruptibleWait() { g_waiting = 0; }

void catch_interruptions(const std::string& program) {
  const sigset_t previous = block_interruptions();  // the message is not read half-written
  set_message(program.data(), program.size());
  install_handlers();
  restore_interruptions(previous);
}

void catch_interruptions_early(const char* argv0) {
  const char* name = argv0 != nullptr ? argv0 : "";
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '/') name = p + 1;
  set_message(name, std::strlen(name));
  install_handlers();
}

sigset_t block_interruptions() {
  sigset_t both, previous;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &both, &previous);
  return previous;
}

void restore_interruptions(const sigset_t& previous) { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

void run_ending() { g_ending = 1; }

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

std::string how_process_ended(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    return "was killed by " + signal_name(sig) + (sig == SIGKILL ? " (out of memory?)" : "");
  }
  if (WIFEXITED(wait_status)) return "ended with status " + std::to_string(WEXITSTATUS(wait_status));
  return "ended";
}

void check_interruption(const std::string& where) {
  const int signo = g_signal;
  if (signo == 0) return;
  throw Failure(kStatusInterrupted, "interrupted by " + signal_name(signo) + (where.empty() ? "" : " " + where));
}

}  // namespace support
