#pragma once
// A program a test runs beside itself: started with the test's environment, its standard input
// and output on pipes to the test, so the test reads what it prints, ends it by closing its input
// or kills it. Whatever still runs when the object goes is killed and reaped. Main thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class RunningProgram {
public:
    // Throws when the program can't be started.
    explicit RunningProgram(const std::vector<std::string>& argv);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // The next line it prints, without its line feed; nothing when its output ends first or no
    // line is complete within `timeout` (a bound on the wait, not a measure).
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    pid_t pid() const { return pid_; }
    // Closes its input and waits for its end; its exit status, -1 when a signal ended it.
    int closeInputAndWait();
    // Waits for its end, at most `timeout`; its exit status (-1 when a signal ended it), nothing
    // while it still runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds timeout);
    // Ends it with SIGKILL, as a crash or the kernel would, and waits for its end.
    void kill();

private:
    int wait();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace testsupport
