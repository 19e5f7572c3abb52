// Plays the running instance of an application, so tests can hand it links and end it at will.
//   instance_tool <application id>
//       makes the application's private temporary folder, registers the application on the
//       session bus (it then owns its name) and prints "ready <folder>"; prints each URI it is
//       asked to open on a line of its own; ends (removing its folder) when its standard input
//       closes, or leaves the folder behind when it is killed.

#include "portable/PrivateTemporaryFolder.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

void printOpened(GApplication*, GFile** files, gint count, gchar*, gpointer)
{
    for (gint i = 0; i < count; ++i) {
        g_autofree char* uri = g_file_get_uri(files[i]);
        std::printf("open %s\n", uri);
    }
    std::fflush(stdout);
}

gboolean inputClosed(gint, GIOCondition, gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const auto folder = platform::PrivateTemporaryFolder::create(argv[1]);
    if (!folder)
        return 1;
    GApplication* application = g_application_new(argv[1], G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "open", G_CALLBACK(printOpened), nullptr);
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error) || g_application_get_is_remote(application)) {
        std::fprintf(stderr, "instance_tool: not the running instance: %s\n", error ? error->message : "another is");
        return 1;
    }
    std::printf("ready %s\n", folder->path().c_str());
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), inputClosed, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(application);
    return 0;
}
