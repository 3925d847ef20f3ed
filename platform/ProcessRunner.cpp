/*
 * Runs a program through fork and execvp, with pipes for its standard input, output and error, and
 * a fourth close-on-exec pipe that reports whether exec failed. Once the program has started, the
 * parent polls in 50 ms steps. In each step it feeds the input without blocking, collects output
 * and errors, and checks the time limit and the cancel callback. When both outputs have closed, it
 * waits for the exit under the same limits. Any stop kills the whole process group and reaps the
 * child.
 */
#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/NetworkWords.h"

namespace platform {

namespace {

// Standard error is appended only while it is under this size, checked before each read is added.
constexpr std::size_t kMaxErrors = 64 * 1024;

// The destructor closes whatever end is still open, so every early return leaves no descriptor
// behind; O_CLOEXEC keeps these ends out of the started program except those put onto 0, 1 and 2.
struct Pipe {
  int fd[2] = {-1, -1};
  bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void Close(int end) {
    if (fd[end] >= 0) ::close(fd[end]);
    fd[end] = -1;
  }
  ~Pipe() {
    Close(0);
    Close(1);
  }
};

// Writes to a pipe whose reader died must fail, not end this program.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
  }
  // Takes any SIGPIPE raised during the run while it is still blocked, so restoring the old mask
  // does not deliver it.
  ~SigpipeBlocked() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }

 private:
  sigset_t m_old;
};

}  // namespace

Expected<ProcessResult> RunProcess(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view input, const ProcessLimits& limits) {
  Pipe in, out, err, exec;
  if (!in.Open() || !out.Open() || !err.Open() || !exec.Open()) {
    return Fail(Error::Kind::kIo, "can't start " + program + ": " + std::strerror(errno));
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const SigpipeBlocked blocked;
  const pid_t pid = ::fork();
  if (pid < 0)
    return Fail(Error::Kind::kIo, "can't start " + program + ": " + std::strerror(errno));
  if (pid == 0) {
    // Its own process group, so a kill ends what it started too.
    ::setpgid(0, 0);
    // The blocked mask survives fork and exec, so it is cleared here and the program starts with
    // no signal blocked.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::dup2(in.fd[0], 0);
    ::dup2(out.fd[1], 1);
    ::dup2(err.fd[1], 2);
    ::execvp(program.c_str(), argv.data());
    // execvp only returns on failure; its errno goes to the parent through the exec pipe, and
    // _exit skips this process's exit handlers.
    const int error = errno;
    (void)!::write(exec.fd[1], &error, sizeof error);
    ::_exit(127);
  }
  in.Close(0);
  out.Close(1);
  err.Close(1);
  // Without closing the parent's write end, the read below would never see end-of-file after a
  // successful exec.
  exec.Close(1);
  int execError = 0;
  // A whole int means the child reported a failed exec; zero bytes means exec closed the pipe, so
  // the program runs.
  const bool notStarted = ::read(exec.fd[0], &execError, sizeof execError) == sizeof execError;
  if (notStarted) {
    ::waitpid(pid, nullptr, 0);
    if (execError == ENOENT) {
      return Fail(Error::Kind::kNotFound, program + " is not installed (or not on the PATH)");
    }
    return Fail(Error::Kind::kIo, "can't start " + program + ": " + std::strerror(execError));
  }
  ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  // Closing at once gives the program end-of-file on its standard input.
  if (input.empty()) in.Close(1);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + limits.total;
  ProcessResult result;
  std::size_t written = 0;
  Error stopped;
  bool stop = false;
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    for (int fd : {out.fd[0], err.fd[0]}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    if (in.fd[1] >= 0) fds[count++] = {in.fd[1], POLLOUT, 0};
    ::poll(fds, count, 50);
    for (nfds_t i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in.fd[1]) {
        const ssize_t n = ::write(in.fd[1], input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // For example EPIPE once the program closed its input: the rest of the input is dropped.
        if (n < 0 && errno != EAGAIN) written = input.size();  // it stopped reading
        if (written == input.size()) in.Close(1);
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // End-of-file or an error closes that end; the loop ends when both output ends are closed.
      if (n <= 0) {
        (fds[i].fd == out.fd[0] ? out : err).Close(0);
        continue;
      }
      if (fds[i].fd == out.fd[0]) {
        if (result.output.size() + static_cast<std::size_t>(n) > limits.maxOutput) {
          stopped = {Error::Kind::kTooLarge, "server copy larger than 64 MiB: refused"};
          stop = true;
        } else {
          result.output.append(buffer, static_cast<std::size_t>(n));
        }
      } else if (result.errors.size() < kMaxErrors) {
        result.errors.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (!stop && Clock::now() >= end) {
      stopped = {Error::Kind::kTimeout, TimeLimitText(limits.total)};
      stop = true;
    }
    if (!stop && limits.interrupted && limits.interrupted()) {
      stopped = {Error::Kind::kCancelled, std::string(kCancelledText)};
      stop = true;
    }
    if (stop) break;
  }
  // A program that closed its output may still run: it gets the rest of its time.
  int status = 0;
  while (!stop && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      stopped = {Error::Kind::kTimeout, TimeLimitText(limits.total)};
      stop = true;
    } else if (limits.interrupted && limits.interrupted()) {
      stopped = {Error::Kind::kCancelled, std::string(kCancelledText)};
      stop = true;
    } else {
      ::poll(nullptr, 0, 50);
    }
  }
  if (stop) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (stop) return Fail(std::move(stopped));
  // For example exit(3) gives 3; a signal gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace platform
