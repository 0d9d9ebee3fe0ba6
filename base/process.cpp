/*
 * Starts programs with posix_spawn and gathers their output and end status. A start lays out the
 * child's three standard descriptors as file actions, spawns it, and hands the process id and the
 * pipes' read ends to a Child, which owns them until they are taken or it is destroyed. The first
 * wait that succeeds stores the status, and later calls answer from it. The function run takes
 * both pipes, reads them until both have ended, and only then waits for the child.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

extern char** environ;

namespace kh::process {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

void close_fd(int& fd) {
    // The -1 left behind makes a second call do nothing, so a destructor may follow an explicit
    // close.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

ExitStatus status_of(int raw) {
    // The exit code has meaning only for a normal exit, so the signal is tested first: exit 3
    // gives {3, 0}, death by SIGKILL gives {0, 9}.
    if (WIFSIGNALED(raw)) return {0, WTERMSIG(raw)};
    return {WEXITSTATUS(raw), 0};
}

// Closes what it holds unless released: pipes and actions of a start that fails halfway.
struct Pipe {
    std::array<int, 2> fds{-1, -1};
    ~Pipe() {
        close_fd(fds[0]);
        close_fd(fds[1]);
    }
};

class SpawnActions {
  public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    // A copy would destroy the same actions twice.
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }
    bool ok() const { return ok_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Points the child's descriptor `target` at the null device or at the write end of `pipe`.
int redirect(SpawnActions& actions, Output output, int target, Pipe& pipe) {
    if (output == Output::Null) {
        return ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    }
    // Close-on-exec keeps the original pipe ends out of the started program, while the duplicate
    // on `target` stays open there. pipe2 reports through errno and the file-action calls return
    // the number itself, so both outputs yield 0 or an error number.
    if (::pipe2(pipe.fds.data(), O_CLOEXEC) != 0) return errno;
    return ::posix_spawn_file_actions_adddup2(actions.get(), pipe.fds[1], target);
}

}  // namespace

bool is_not_found(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

IoResult<Child> Child::start(const std::filesystem::path& program,
                             std::span<const std::string> args, Output out, Output err) {
    SpawnActions actions;
    if (!actions.ok()) return std::unexpected(last_error());
    Pipe out_pipe, err_pipe;
    int failed = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    // Each step runs only if the one before succeeded; on failure the destructors close whatever
    // pipes were already made.
    if (failed == 0) failed = redirect(actions, out, 1, out_pipe);
    if (failed == 0) failed = redirect(actions, err, 2, err_pipe);
    if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));

    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    // argv needs writable strings. All copies exist before the first pointer is taken, so no
    // reallocation can move them afterwards.
    std::vector<std::string> copies(args.begin(), args.end());
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    failed = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));
    // A pipe reports its end only when no write end is open, so keeping these in the parent would
    // leave a reader waiting forever. Without a pipe they are -1 and nothing happens.
    close_fd(out_pipe.fds[1]);
    close_fd(err_pipe.fds[1]);
    Child child(pid, std::exchange(out_pipe.fds[0], -1), std::exchange(err_pipe.fds[0], -1));
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      status_(other.status_) {}

Child::~Child() {
    close_fd(out_);
    close_fd(err_);
    // A moved-from child holds -1, and signalling -1 would reach every process the user may
    // signal.
    if (pid_ > 0 && !status_) {
        (void)kill();
        (void)wait();
    }
}

IoResult<std::optional<ExitStatus>> Child::try_wait() {
    if (status_) return status_;
    int raw = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &raw, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(last_error());
    // With WNOHANG, 0 means the child has not ended yet.
    if (got == 0) return std::optional<ExitStatus>();
    status_ = status_of(raw);
    return status_;
}

IoResult<ExitStatus> Child::wait() {
    if (status_) return *status_;
    int raw = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(last_error());
    status_ = status_of(raw);
    return *status_;
}

IoResult<void> Child::kill() {
    // Once the child is reaped, the system may give its id to another process, so no signal is
    // sent.
    if (status_) return {};
    if (::kill(pid_, SIGKILL) != 0) return std::unexpected(last_error());
    return {};
}

int Child::take_stdout() { return std::exchange(out_, -1); }
int Child::take_stderr() { return std::exchange(err_, -1); }

IoResult<Collected> run(const std::filesystem::path& program, std::span<const std::string> args) {
    auto child = Child::start(program, args, Output::Pipe, Output::Pipe);
    if (!child) return std::unexpected(child.error());
    std::array<int, 2> fds{child->take_stdout(), child->take_stderr()};
    std::array<std::string, 2> texts;
    char buffer[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        // poll skips a negative descriptor and leaves its revents 0, so a finished stream can keep
        // its place and the indexes still match `texts`.
        std::array<pollfd, 2> waits{{{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            const auto error = last_error();
            close_fd(fds[0]);
            close_fd(fds[1]);
            return std::unexpected(error);
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A hang-up without data also leads to a read, which then returns 0 and closes the
            // stream.
            if (fds[i] < 0 || waits[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                texts[i].append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close_fd(fds[i]);
            }
        }
    }
    // Waiting before both streams end could block forever, with the child stuck writing to a full
    // pipe.
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    return Collected{*status, std::move(texts[0]), std::move(texts[1])};
}

}  // namespace kh::process
