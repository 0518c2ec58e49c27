/*
 * Runs the export script under a runner program, with captured output and a time limit, and turns
 * the outcome into a PDF path or a Failure. office_to_pdf makes the input absolute, checks that it
 * exists, writes the script into the temporary folder and then calls run. run spawns the runner in
 * its own process group, drains stdout and stderr through poll up to a cap, kills the group on
 * timeout and reaps the child. Failure messages carry both captured streams when the runner fails.
 */
#include "platform/office/office_export.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"

// The spawned runner gets this process's whole environment through this variable.
extern char** environ;

namespace platform::office {

namespace fs = std::filesystem;

namespace {

using Result = tl::expected<fs::path, Failure>;

// Wraps a message and an optional cause into an unexpected Failure; the cause defaults to empty.
tl::unexpected<Failure> fail(std::string message, std::string cause = {}) {
  return tl::unexpected<Failure>(Failure{std::move(message), std::move(cause)});
}

// What a converter may print is kept up to this size per stream; the rest is dropped.
constexpr size_t kOutputCap = 4u << 20;

struct Finished {
  int status = 0;  // as waitpid gives it
  bool timed_out = false;
  std::string out, err;
};

class Pipe {
 public:
  // O_CLOEXEC keeps these ends out of the child, except the copies dup2 puts on 1 and 2, which do
  // not carry the flag.
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  // Only the read end is checked, because a failed pipe2 sets both ends to -1.
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Starts the runner in a process group of its own, reads both streams until they close, and
// ends the whole group once the limit has passed.
tl::expected<Finished, int> run(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  Pipe out, err;
  if (!out.ok() || !err.ok()) return tl::unexpected(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 with POSIX_SPAWN_SETPGROUP makes the child's pid its group id, so kill(-pid) reaches
  // the runner and everything it starts.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // argv needs mutable char pointers, so the arguments are copied first.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, which is why rc is returned as
  // it is.
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return tl::unexpected(rc);
  // Closing the parent's write ends lets read see end-of-file once the child side closes; without
  // this, the loop would wait until the deadline.
  out.close_write();
  err.close_write();

  Finished done;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<pollfd, 2> fds{pollfd{out.read_end(), POLLIN, 0}, pollfd{err.read_end(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&done.out, &done.err};
  int open_streams = 2;
  char buf[65536];
  while (open_streams > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      done.timed_out = true;
      break;
    }
    // The wait is capped at 60000 ms so it fits an int. For example, with a limit of 5 minutes,
    // each poll waits at most 60 s before the deadline is checked again.
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      // revents may hold POLLHUP without POLLIN; read then returns 0 and the stream counts as
      // closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;  // closed (or broken): nothing more comes from it
        --open_streams;
        continue;
      }
      std::string& sink = *sinks[i];
      // Reading goes on past the cap so the child never blocks on a full pipe. For example, with
      // the sink 100 bytes below the cap and 65536 read, 100 bytes are kept.
      if (sink.size() < kOutputCap) sink.append(buf, std::min(static_cast<size_t>(got), kOutputCap - sink.size()));
    }
  }
  // On timeout the group is killed first, so that the child exits and the waitid below returns.
  if (done.timed_out) ::kill(-pid, SIGKILL);
  // Wait without reaping, so the group's number cannot pass to another process before whatever
  // the runner left behind in its group is ended too.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  ::kill(-pid, SIGKILL);
  // This reaps the child and fills the status that office_to_pdf checks.
  while (::waitpid(pid, &done.status, 0) < 0 && errno == EINTR) {
  }
  return done;
}

// Turns invalid UTF-8 into replacement characters and trims surrounding whitespace before the
// stream is put in a message.
std::string shown(const std::string& stream) { return common::trim_unicode(common::lossy_utf8(stream)); }

}  // namespace

ExportSettings default_export_settings() {
  ExportSettings settings;
  // An empty variable is ignored and the runner stays "sh".
  const char* runner = std::getenv("ZT_PICKER_OFFICE_RUNNER");
  if (runner && *runner) settings.runner = runner;
  return settings;
}

Result office_to_pdf(const fs::path& file, const fs::path& temp_folder, size_t index, Kind kind,
                     const ExportSettings& settings) {
  fs::path input = file;
  // A relative path is resolved against the current directory, so the script and the messages get
  // an absolute path.
  if (!input.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail("получить полный путь к файлу: " + common::fs::path_text(file), common::io_error_text(ec));
    input = cwd / file;
  }
  const std::string input_text = common::fs::path_text(input);
  if (!common::fs::is_file(input)) return fail("Файл Office не найден: " + input_text);

  // The index keeps the files of separate exports in the same folder apart.
  const fs::path pdf = temp_folder / ("office-" + std::to_string(index) + ".pdf");
  const fs::path script = temp_folder / ("office-export-" + std::to_string(index) + ".sh");
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << export_script();
    out.close();
    // errno may still be 0 after a stream failure, so EIO is reported then.
    if (!out) return fail("записать временный скрипт экспорта Office", common::io_error_text(errno ? errno : EIO));
  }

  auto finished =
      run({settings.runner, script.string(), input.string(), pdf.string(), kind == Kind::Word ? "word" : "excel"},
          settings.limit);
  if (!finished) {
    return fail("запустить скрытый экспорт Office через PowerShell", common::io_error_text(finished.error()));
  }
  // A runner killed by a signal, or one exiting nonzero, fails the export.
  const bool exited_zero = WIFEXITED(finished->status) && WEXITSTATUS(finished->status) == 0;
  if (finished->timed_out || !exited_zero) {
    std::string err = shown(finished->err);
    // The timeout note follows any stderr text. For example, a limit of 5 minutes reads "… за 300
    // с".
    if (finished->timed_out) {
      if (!err.empty()) err += "\n";
      err += "экспорт прерван: Office не ответил за " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings.limit).count()) + " с";
    }
    return fail("Office не смог экспортировать файл " + input_text + ":\nstdout:\n" + shown(finished->out) +
                "\nstderr:\n" + err);
  }
  // The check still runs after a zero exit, because a runner can exit 0 without writing the PDF.
  if (!common::fs::is_file(pdf)) return fail("Office не создал PDF: " + common::fs::path_text(pdf));
  return pdf;
}

}  // namespace platform::office
