// The bare baseline of update_install.sh's main-loop stall: a GLib main loop with nothing but a
// 10 ms timer, as update_install's own meter, run beside our install. It notes the longest gap
// between two runs of the timer until SIGTERM or SIGINT, then prints it less the 10 ms:
//   stall_ms <longest gap, less 10 ms>
// What it measures is the machine's own delay in waking a thread (CPU load, timer slack), the
// part of our stall that is none of our code's doing.

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

struct Meter {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longestMs = 0;
};

gboolean tick(gpointer data)
{
    auto* meter = static_cast<Meter*>(data);
    const auto now = std::chrono::steady_clock::now();
    meter->longestMs = std::max(meter->longestMs, std::chrono::duration<double, std::milli>(now - meter->last).count());
    meter->last = now;
    return G_SOURCE_CONTINUE;
}

gboolean quit(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main()
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Meter meter;
    g_timeout_add(10, tick, &meter);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    // Ready: the script starts our side once this line is out.
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(loop);
    std::printf("stall_ms %.1f\n", std::max(0.0, meter.longestMs - 10.0));
    g_main_loop_unref(loop);
    return 0;
}
