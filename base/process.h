// Child processes: a program started with an argument list and no shell, standard input on
// the null device, standard output and standard error each on the null device or a pipe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/stream.h"

namespace kh::process {

enum class Output : std::uint8_t { Null, Pipe };

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
    int code = 0;
    int signal = 0;  // 0 when it exited

    bool success() const { return signal == 0 && code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// Whether a start failure means the program is not there (as opposed to, say, not runnable).
bool is_not_found(const std::error_code& error);

class Child {
  public:
    // Starts `program` (a path, not searched for) with `args` after its name.
    static IoResult<Child> start(const std::filesystem::path& program,
                                 std::span<const std::string> args, Output out, Output err);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    // Kills and reaps a child still running, so that none outlives its owner.
    ~Child();

    // The status once the child has ended; nothing while it runs. Never waits.
    IoResult<std::optional<ExitStatus>> try_wait();
    IoResult<ExitStatus> wait();
    IoResult<void> kill();

    pid_t pid() const { return pid_; }
    // The read ends of the pipes (-1 without one); the caller takes over and closes them.
    int take_stdout();
    int take_stderr();

  private:
    Child(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::optional<ExitStatus> status_;
};

// A run to its end with both streams collected at once, so that a full pipe never stops it.
struct Collected {
    ExitStatus status;
    std::string out;
    std::string err;
};
IoResult<Collected> run(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace kh::process
