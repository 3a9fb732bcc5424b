// Start-up figures of the whole client process: the time from exec to the main window being
// mapped on the X server, the resident memory 3 s later and the CPU used while idle after
// that. Needs an X display (e.g. `Xvfb :99 & DISPLAY=:99 ./bench_startup`); runs the
// zarnik-client beside this executable with throw-away config and data folders.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string ownFolder()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string s(buf);
    return s.substr(0, s.rfind('/'));
}

long residentKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

long cpuTicks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command: state is 3, utime 14, stime 15.
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < all.size()) {
        const size_t next = all.find(' ', pos);
        fields.push_back(all.substr(pos, next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    if (fields.size() < 13)
        return -1;
    return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

bool isClientWindow(Display *d, Window w)
{
    char *name = nullptr;
    if (!XFetchName(d, w, &name) || !name)
        return false;
    const bool match = std::strstr(name, "Zarnik Client 1.7.7") != nullptr;
    XFree(name);
    return match;
}

struct Run {
    double mappedMs;
    long rssKb;
    long idleTicks;
};

Run runOnce(Display *d, const std::string &client, const std::string &home)
{
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        execl(client.c_str(), client.c_str(), nullptr);
        _exit(127);
    }
    double mapped = -1;
    while (mapped < 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && isClientWindow(d, e.xmap.window))
            mapped = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long rss = residentKb(pid);
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long idle = cpuTicks(pid) - before;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {mapped, rss, idle};
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench_startup: no X display (set DISPLAY, e.g. run Xvfb)\n");
        return 1;
    }
    const std::string client = ownFolder() + "/zarnik-client";
    char tmpl[] = "/tmp/zarnik-startup-XXXXXX";
    const std::string home = mkdtemp(tmpl);
    std::vector<double> ms;
    std::vector<long> rss, idle;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(d, client, home);
        std::printf("run %d: mapped %.1f ms, resident %.1f MB, idle CPU %ld ticks in 3 s\n", i + 1, r.mappedMs,
                    r.rssKb / 1024.0, r.idleTicks);
        ms.push_back(r.mappedMs);
        rss.push_back(r.rssKb);
        idle.push_back(r.idleTicks);
    }
    std::printf("median of %d: main window mapped %.1f ms after exec, resident %.1f MB, idle CPU %ld ticks/3 s\n",
                runs, median(ms), median(rss) / 1024.0, median(idle));
    XCloseDisplay(d);
    std::string cmd = "rm -rf '" + home + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
