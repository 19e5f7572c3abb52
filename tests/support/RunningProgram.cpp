/*
 * Starts a program with its standard input and output on pipes and keeps its pid until it is
 * reaped. readLine() gathers output in pending_ across calls. Every way of ending it goes through
 * waitpid and then sets pid_ to -1, so a reaped pid is never signalled or waited on again.
 */
#include "tests/support/RunningProgram.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

RunningProgram::RunningProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    GPid pid = 0;
    // Without G_SPAWN_SEARCH_PATH, argv[0] must be a path to the program; its standard error is
    // not piped and stays the test's.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD);
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, flags, nullptr, nullptr, &pid, &input_, &output_,
                                  nullptr, &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot start " + argv.at(0) + ": " + message);
    }
    pid_ = pid;
}

RunningProgram::~RunningProgram()
{
    if (pid_ > 0)
        kill();
    if (input_ >= 0)
        ::close(input_);
    if (output_ >= 0)
        ::close(output_);
}

std::optional<std::string> RunningProgram::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line completed by an earlier read is returned before any wait; a partial one stays in
        // pending_ for the next call.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        // The deadline is fixed once, so all the reads together wait no longer than `timeout`;
        // spent time, a poll timeout or a poll error returns nothing.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        // 0 is the end of its output.
        if (count <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(count));
    }
}

int RunningProgram::closeInputAndWait()
{
    if (input_ >= 0)
        ::close(input_);
    // Marked closed so the destructor does not close it a second time.
    input_ = -1;
    return wait();
}

std::optional<int> RunningProgram::waitForEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        // Checked before the deadline, so even a zero timeout looks once; after that it checks
        // every 2 ms.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        ::usleep(2000);
    }
}

void RunningProgram::kill()
{
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
    wait();
}

int RunningProgram::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
