#pragma once
// A watchdog for a benchmark's main loop: when the loop has not beaten for `threshold`, it notes
// where the main thread is, every 10 ms until the loop beats again: its scheduler state, the
// system call it is in (/proc/…/syscall), its kernel stack (/proc/…/stack, readable by root
// only) and, once, its own stack (a signal makes the thread take a backtrace where it stands,
// or where its system call returns). At the end of the stall the notes go to standard error,
// the stack as "file+offset" for addr2line. For finding what a main loop waits for; it changes
// nothing the benchmark measures beyond a thread that wakes every 5 ms.
//
// Linux only. beat() on the main thread from the loop (a timer); the watchdog's thread
// samples. One watchdog per process.

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class StallWatchdog {
public:
    explicit StallWatchdog(std::chrono::milliseconds threshold)
        : threshold_(threshold), mainTid_(::gettid()), mainThread_(::pthread_self())
    {
        instance() = this;
        // The first backtrace loads the unwinder: never inside the signal handler.
        void* warm[4];
        ::backtrace(warm, 4);
        struct sigaction action {};
        action.sa_handler = &StallWatchdog::takeBacktrace;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGURG, &action, nullptr);
        beat();
        thread_ = std::thread([this] { watch(); });
    }

    ~StallWatchdog()
    {
        stopping_ = true;
        thread_.join();
        ::signal(SIGURG, SIG_DFL);
        instance() = nullptr;
    }

    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    void beat() { lastBeat_ = now(); }

private:
    using Clock = std::chrono::steady_clock;

    static StallWatchdog*& instance()
    {
        static StallWatchdog* watchdog = nullptr;
        return watchdog;
    }

    static std::int64_t now() { return Clock::now().time_since_epoch().count(); }

    static void takeBacktrace(int)
    {
        StallWatchdog* self = instance();
        if (!self)
            return;
        self->frames_ = ::backtrace(self->stack_, kFrames);
        self->stackTaken_ = true;
    }

    std::string task(const char* what) const
    {
        std::ifstream file("/proc/self/task/" + std::to_string(mainTid_) + "/" + what);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The scheduler state letter of the main thread (R, S, D, …).
    std::string state() const
    {
        const std::string stat = task("stat");
        const auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? "?" : stat.substr(close + 2, 1);
    }

    void watch()
    {
        std::vector<std::string> notes;
        std::int64_t stallStart = 0;
        std::string lastSample;
        while (!stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(notes.empty() ? 5 : 10));
            const std::int64_t beaten = lastBeat_.load();
            const auto since = Clock::duration(now() - beaten);
            if (since < threshold_) {
                if (!notes.empty())
                    report(notes, Clock::duration(beaten - stallStart));
                notes.clear();
                lastSample.clear();
                continue;
            }
            if (notes.empty()) {
                stallStart = beaten;
                stackTaken_ = false;
                ::pthread_kill(mainThread_, SIGURG);
            }
            std::string sample = "state " + state() + ", syscall " + task("syscall") + task("stack");
            const double at = std::chrono::duration<double, std::milli>(since).count();
            if (sample != lastSample)
                notes.push_back("  at " + std::to_string(static_cast<int>(at)) + " ms: " + sample);
            lastSample = std::move(sample);
        }
    }

    void report(const std::vector<std::string>& notes, Clock::duration length) const
    {
        std::string text = "stall of the main loop, " +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()) +
                           " ms:\n";
        for (const auto& note : notes)
            text += note + (note.ends_with('\n') ? "" : "\n");
        text += "  main thread's stack where it stood (or where its system call returned):\n";
        for (int i = 0; stackTaken_ && i < frames_; ++i) {
            Dl_info info{};
            if (::dladdr(stack_[i], &info) && info.dli_fname) {
                const auto offset = reinterpret_cast<std::uintptr_t>(stack_[i]) -
                                    reinterpret_cast<std::uintptr_t>(info.dli_fbase);
                std::ostringstream line;
                line << "    " << info.dli_fname << "+0x" << std::hex << offset << (info.dli_sname ? " " : "")
                     << (info.dli_sname ? info.dli_sname : "") << "\n";
                text += line.str();
            }
        }
        std::fputs(text.c_str(), stderr);
    }

    static constexpr int kFrames = 48;
    const std::chrono::milliseconds threshold_;
    const pid_t mainTid_;
    const pthread_t mainThread_;
    std::atomic<std::int64_t> lastBeat_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    void* stack_[kFrames]{};
    volatile int frames_ = 0;
    volatile bool stackTaken_ = false;
};
