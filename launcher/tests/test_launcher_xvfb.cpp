// The real launcher binary on an X server of its own (Xvfb), driven as a
// player drives it, with xdotool: clicks through the menu to the test map,
// keys, a screenshot of the window checked for a drawn frame, and the end
// through the console's "exit". Skipped where Xvfb or xdotool is missing.
#include "launcher_test_support.h"

#include "GUIColours.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
bool Installed(const char* tool)
{
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A child process that ends with the test, however the test ends.
pid_t Spawn(const std::vector<std::string>& argv, const char* folder, const char* output)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    if (folder && chdir(folder) != 0)
        _exit(126);
    if (output)
    {
        std::FILE* out = std::freopen(output, "w", stderr);
        (void)out;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

std::string StartXvfb(pid_t* server)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    const pid_t parent = getpid();
    *server = fork();
    if (*server == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = 0, got;
    while (n < ssize_t(sizeof(buf) - 1) && (got = read(fds[0], buf + n, sizeof(buf) - 1 - size_t(n))) > 0)
    {
        n += got;
        if (buf[n - 1] == '\n')
            break;
    }
    close(fds[0]);
    if (*server < 0 || n <= 0)
        return "";
    return ":" + std::string(buf, buf[n - 1] == '\n' ? size_t(n - 1) : size_t(n));
}

// Runs xdotool, bounded; its standard output.
std::string Xdotool(const std::string& args)
{
    const std::string cmd = "timeout 15 xdotool " + args + " 2>/dev/null";
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), p))
            out += line;
        pclose(p);
    }
    return out;
}

// The window's title as the desktop shows it (_NET_WM_NAME, UTF-8).
std::string Title(Display* display, Window window)
{
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data)
    {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

// The window's pixels as 0x00RRGGBB, rows top-down; empty on failure.
std::vector<uint32_t> Screenshot(Display* display, Window window, int* width, int* height)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    *width = attributes.width;
    *height = attributes.height;
    std::vector<uint32_t> pixels(size_t(*width) * size_t(*height));
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x)
            pixels[size_t(y) * size_t(*width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The last lines of the launcher's log and standard error, for a failure's
// message: CI shows nothing else of the child.
std::string LogTail(const std::string& path, size_t lines = 40)
{
    const std::string text = ReadText(path);
    size_t start = text.size();
    for (size_t n = 0; n <= lines && start > 0;)
        if (text[--start] == '\n')
            ++n;
    return "\n--- " + path + " (end) ---\n" + text.substr(start) + "\n---";
}

bool WaitForLog(const std::string& path, const char* line, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (ReadText(path).find(line) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

void SavePPM(const std::vector<uint32_t>& pixels, int width, int height, const char* path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (uint32_t p : pixels)
    {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
}

class LauncherOnX11 : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!Installed("Xvfb") || !Installed("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed: the launcher is not tested on a real X server";
        m_display = StartXvfb(&m_server);
        if (m_display.empty())
            GTEST_SKIP() << "Xvfb did not start";
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        m_x = XOpenDisplay(m_display.c_str());
        ASSERT_NE(m_x, nullptr);
    }

    void TearDown() override
    {
        if (m_x)
            XCloseDisplay(m_x);
        for (pid_t p : {m_launcher, m_server})
            if (p > 0)
            {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }

    // Polls screenshots until done(pixels) holds or seconds pass.
    template <typename F> bool WaitForFrame(double seconds, F done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
        {
            m_frame = Screenshot(m_x, m_window, &m_width, &m_height);
            if (!m_frame.empty() && done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The frame that did not do is kept for a look.
        SavePPM(m_frame, m_width, m_height, "unexpected.ppm");
        return false;
    }

    int Colour(const RECT& r, uint32_t colour) const
    {
        if (m_width < int(r.right) || m_height < int(r.bottom))
            return 0;
        std::vector<uint32_t> argb(m_frame.size());
        for (size_t i = 0; i < m_frame.size(); ++i)
            argb[i] = m_frame[i] | 0xFF000000u;
        return CountColour(argb, m_width, r, colour, 16);
    }

    void Click(int x, int y)
    {
        Xdotool("mousemove --sync --window " + std::to_string(m_window) + " " + std::to_string(x) + " " +
                std::to_string(y) + " click 1");
    }

    std::string m_display;
    pid_t m_server = -1;
    pid_t m_launcher = -1;
    Display* m_x = nullptr;
    Window m_window = 0;
    std::vector<uint32_t> m_frame;
    int m_width = 0, m_height = 0;
};
} // namespace

TEST_F(LauncherOnX11, APlayerClicksThroughTheMenuToTheTestMapAndLeavesThroughTheConsole)
{
    // A private root with the test map alone in the list (its first row).
    const std::string root = PrepareGameRoot();
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "maps"))
        if (e.path().filename() != "test.mapa")
            fs::remove(e.path());
    const char* bin = std::getenv("ENGINE_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::string log = fs::absolute("launcher.log").string();
    m_launcher = Spawn({std::string(bin) + "/launcher"}, root.c_str(), log.c_str());
    ASSERT_GT(m_launcher, 0);

    // Found by its class (the program's name); the title is checked apart,
    // as xdotool's name match depends on the locale.
    const std::string found = Xdotool("search --sync --onlyvisible --class '^launcher$'");
    ASSERT_FALSE(found.empty()) << "no launcher window; the launcher printed:" << LogTail(log);
    m_window = Window(std::stoul(found));
    EXPECT_EQ(Title(m_x, m_window), "Game Engine");
    Xdotool("windowfocus --sync " + std::to_string(m_window));

    // The menu: the main dialog's caption bar is drawn.
    const RECT mainCaption{80, 72, 400, 88};
    ASSERT_TRUE(WaitForFrame(20, [&] { return Colour(mainCaption, GUIColours::kCaptionBar) > 2000; }))
        << "the menu was not drawn; the launcher printed:" << LogTail(log);
    EXPECT_EQ(m_width, 1100);
    EXPECT_EQ(m_height, 652);

    // Play opens Load Map (10, 30); its first row is the test map; Load.
    Click(70 + 40 + 35, 69 + 35 + 10);
    const RECT loadCaption{20, 33, 300, 49};
    ASSERT_TRUE(WaitForFrame(10, [&] { return Colour(loadCaption, GUIColours::kCaptionBar) > 2000; }));
    Click(10 + 50 + 40, 30 + 50 + 1 + 10);
    Click(10 + 115 + 35, 30 + 360 + 10);
    // The game runs: its frames show no menus.
    ASSERT_TRUE(WaitForLog(log, "launcher: game started on maps/test.mapa", 20)) << LogTail(log);
    ASSERT_TRUE(WaitForFrame(10,
                             [&]
                             {
                                 return Colour(mainCaption, GUIColours::kCaptionBar) < 100 &&
                                        Colour(loadCaption, GUIColours::kCaptionBar) < 100;
                             }))
        << "the game's frames still show the menus";

    // Keys reach the window: driving keys, then Escape brings the menus
    // back over the game.
    Xdotool("key --delay 50 w a s d");
    // Pressed again when a loaded machine's X server lost the first press
    // (the menus would show within seconds otherwise).
    bool menus = false;
    for (int press = 0; press < 3 && !menus; ++press)
    {
        Xdotool("key Escape");
        menus = WaitForFrame(10, [&] { return Colour(loadCaption, GUIColours::kCaptionBar) > 2000; });
    }
    ASSERT_TRUE(menus) << "the menus did not come back; the launcher printed:" << LogTail(log);
    SavePPM(m_frame, m_width, m_height, "screenshot.ppm");
    // A drawn frame: the menus' colours and more than a handful of others.
    int distinct = 0;
    {
        std::vector<uint32_t> sorted = m_frame;
        std::sort(sorted.begin(), sorted.end());
        distinct = int(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    }
    EXPECT_GT(distinct, 50);

    // The console key hides the menus with the console that the map start
    // opened, pressed again it brings the console in front with the line
    // focused; "exit" and Enter end the program with 0.
    Xdotool("key --delay 100 grave grave");
    Xdotool("type --delay 30 exit");
    Xdotool("key Return");
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while (done == 0 && std::chrono::steady_clock::now() < until)
    {
        done = waitpid(m_launcher, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(done, m_launcher) << "the launcher did not end; the launcher printed:" << LogTail(log);
    m_launcher = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << LogTail(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << LogTail(log);
    const std::string text = ReadText(log);
    EXPECT_EQ(text.find("Nie wszystko"), std::string::npos) << "device references outlived shutdown";
    EXPECT_NE(text.find("video driver \"x11\""), std::string::npos);
}
