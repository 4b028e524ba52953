// A private X server for tests that need a real display: Xvfb started on a
// free display number, ending with the test process however it ends.
// Header-only, for the tests of the layers that draw into windows.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb
{
inline bool Installed(const char* tool)
{
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Starts Xvfb with one 24-bit screen of the given size and points DISPLAY
// and SDL's video driver at it; -1 when it did not start.
inline pid_t Start(const char* screen = "1024x768x24")
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t server = fork();
    if (server == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = 0, got;
    while (n < static_cast<ssize_t>(sizeof(buf) - 1) &&
           (got = read(fds[0], buf + n, sizeof(buf) - 1 - n)) > 0)
    {
        n += got;
        if (buf[n - 1] == '\n')
            break;
    }
    close(fds[0]);
    if (server < 0 || n <= 0)
        return -1;
    const std::string display = ":" + std::string(buf, buf[n - 1] == '\n' ? n - 1 : n);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // No desktop session on the test display: keep libdbus from launching
    // a session bus for it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return server;
}

inline void Stop(pid_t server)
{
    if (server <= 0)
        return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
} // namespace xvfb
