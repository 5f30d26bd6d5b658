#include "platform/process_start.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_handle.hpp"
#include "platform/posix/retry.hpp"

extern char** environ;

namespace platform {
namespace {

// Files extracted from an archive carry no execute permission (the archive's own
// permissions are not applied), and Windows, the archive's home, has none to give.
// A program that has passed the signature check is made executable for those who
// may read it.
void make_executable(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_mode & S_IXUSR) != 0) return;
  const mode_t readable = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  // A failure shows as the start's own error (permission denied).
  (void)::fchmod(fd, (st.st_mode & 07777) | (readable >> 2));
}

}  // namespace

Result<void> start_program(const VerifiedProgram& program) {
  const int fd = static_cast<int>(program.native_handle());
  make_executable(fd);
  std::string argument0 = program.path().native();
  char* arguments[] = {argument0.data(), nullptr};

  // The child reports a failed exec through this pipe; a successful exec closes it
  // (close-on-exec), so the parent reads nothing.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return SystemError{errno};
  const FileHandle report_reader(report[0]);
  FileHandle report_writer(report[1]);
  const pid_t child = ::fork();
  if (child < 0) return SystemError{errno};
  if (child == 0) {
    // Only async-signal-safe calls from here on: the updater has other threads.
    // Only the standard streams go to the setup program; whatever else the updater
    // holds open (connections, the window system) closes when it starts.
    (void)::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    // The descriptor that was verified is what runs, whatever the path names by now.
    // (A #! script could not run this way: its interpreter would be handed
    // /dev/fd/N, closed on exec by then. Setup programs are ELF binaries.)
    ::fexecve(fd, arguments, environ);
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  // Our copy of the writing end goes, so that the read ends when the child's does.
  (void)report_writer.close();
  int error = 0;
  const ssize_t n = posix::retry_interrupted([&] { return ::read(report[0], &error, sizeof error); });
  if (n == 0) return {};
  (void)posix::retry_interrupted([&] { return ::waitpid(child, nullptr, 0); });
  return SystemError{n == static_cast<ssize_t>(sizeof error) ? error : EIO};
}

}  // namespace platform
