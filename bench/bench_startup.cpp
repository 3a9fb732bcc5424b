// Start-up figures of the whole client process beside the bare Qt window: the time from exec
// to the main window being mapped on the X server, the resident memory 3 s later, the CPU
// and the wake-ups while idle after that, and the time from SIGTERM (a session's logout) to
// the process having exited, not connected. Needs an X display (e.g. `Xvfb :99 & DISPLAY=:99
// ./bench_startup`); runs the zarnik-client and bench_bare_window beside this executable with
// throw-away config and data folders. HexChat, when installed, is measured beside them the same
// way (its first window, the network list), as an unprivileged user: as root it only warns.
// Every program runs on a session bus of the bench's own (PrivateBus.h).
#include "PrivateBus.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/prctl.h>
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

// Context switches of all the process's threads, both kinds: every wake-up is one.
long contextSwitches(pid_t pid)
{
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = opendir(tasks.c_str())) {
        while (const dirent *e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(tasks + "/" + e->d_name + "/status");
            std::string line;
            while (std::getline(f, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
        closedir(dir);
    }
    return total;
}

bool hasTitle(Display *d, Window w, const char *title)
{
    char *name = nullptr;
    if (!XFetchName(d, w, &name) || !name)
        return false;
    const bool match = std::strstr(name, title) != nullptr;
    XFree(name);
    return match;
}

struct Run {
    double mappedMs;
    long rssKb;
    long idleTicks;
    long idleSwitches;
    double exitMs; // from SIGTERM to the process having gone; -1: it had to be killed
};

struct Program {
    std::string path;
    const char *title;
    const char *name;
    bool hexchat = false;
};

// The program on PATH, or empty.
std::string onPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= all.size()) {
        const size_t to = std::min(all.find(':', from), all.size());
        const std::string candidate = all.substr(from, to - from) + "/" + program;
        if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return {};
}

Run runOnce(Display *d, const Program &program, const std::string &home, int idleSeconds)
{
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const auto start = std::chrono::steady_clock::now();
    const std::string hexchatConfig = home + "/hexchat";
    if (program.hexchat && getuid() == 0 && chown(home.c_str(), 65534, 65534) != 0)
        return {-1, -1, -1, -1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        // The informer's news goes nowhere: nothing leaves the machine, nothing waits on it.
        setenv("ZARNIK_MIRROR_BASE", "http://127.0.0.1:9", 1);
        if (program.hexchat) {
            setenv("HOME", home.c_str(), 1);
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(126);
            // (After the change of user, which clears it.)
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl(program.path.c_str(), program.path.c_str(), "-d", hexchatConfig.c_str(), nullptr);
        } else {
            // A bench that dies takes the program it measures along.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl(program.path.c_str(), program.path.c_str(), nullptr);
        }
        _exit(127);
    }
    double mapped = -1;
    while (mapped < 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            break;
        if (!XPending(d)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && hasTitle(d, e.xmap.window, program.title))
            mapped = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long rss = residentKb(pid);
    const long before = cpuTicks(pid);
    const long switchesBefore = contextSwitches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long idle = cpuTicks(pid) - before;
    const long switches = contextSwitches(pid) - switchesBefore;
    const auto terminated = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    double exitMs = -1;
    while (std::chrono::steady_clock::now() - terminated < std::chrono::seconds(10)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            exitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - terminated).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (exitMs < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return {mapped, rss, idle, switches, exitMs};
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> ms, exitMs;
    std::vector<long> rss, idle, switches;
    void add(const Run &r)
    {
        ms.push_back(r.mappedMs);
        rss.push_back(r.rssKb);
        idle.push_back(r.idleTicks);
        switches.push_back(r.idleSwitches);
        exitMs.push_back(r.exitMs);
    }
};

} // namespace

// bench_startup [runs=5] [idle seconds=10] [--json]: the client and the bare window in turn,
// each run from a fresh home; medians. --json prints one object for bench/run instead.
int main(int argc, char **argv)
{
    int numbers[2] = {5, 10}, given = 0;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (given < 2)
            numbers[given++] = std::max(1, std::atoi(argv[i]));
    }
    const int runs = numbers[0], idleSeconds = numbers[1];
    const bench::PrivateBus bus;
    if (bus.address().empty())
        std::fprintf(stderr, "bench_startup: no dbus-daemon of its own (apt-get install dbus-daemon): the programs run "
                             "without a session bus\n");
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench_startup: no X display (set DISPLAY, e.g. run Xvfb)\n");
        return 1;
    }
    std::vector<Program> programs = {{ownFolder() + "/zarnik-client", "Zarnik Client 1.7.7", "client"},
                                     {ownFolder() + "/bench_bare_window", "Bare Qt window", "bare window"}};
    if (const std::string hexchat = onPath("hexchat"); !hexchat.empty())
        programs.push_back({hexchat, "HexChat", "HexChat", true});
    std::vector<Figures> figures(programs.size());
    // One uncounted run of each first: a program just built starts from a cold page cache.
    const int count = int(programs.size());
    for (int i = -1; i < runs; ++i) {
        for (int p = 0; p < count; ++p) {
            char tmpl[] = "/tmp/zarnik-startup-XXXXXX";
            const std::string home = mkdtemp(tmpl);
            const Run r = runOnce(d, programs[p], home, i < 0 ? 0 : idleSeconds);
            if (i >= 0)
                figures[p].add(r);
            if (!json && i >= 0)
                std::printf("run %d %s: mapped %.1f ms, resident %.1f MB, idle %ld CPU ticks and %ld wake-ups in %d s, "
                            "exit %.1f ms after SIGTERM\n",
                            i + 1, programs[p].name, r.mappedMs, r.rssKb / 1024.0, r.idleTicks, r.idleSwitches,
                            idleSeconds, r.exitMs);
            const std::string cmd = "rm -rf '" + home + "'";
            if (std::system(cmd.c_str()) != 0)
                return 1;
        }
    }
    XCloseDisplay(d);
    if (json) {
        static const char *const keys[] = {"client", "bare", "hexchat"};
        std::printf("{\"runs\": %d, \"idle_seconds\": %d", runs, idleSeconds);
        for (int p = 0; p < count; ++p)
            std::printf(", \"%s\": {\"mapped_ms\": %.1f, \"resident_mb\": %.1f, \"idle_ticks\": %ld, \"idle_wakeups\": %ld, "
                        "\"exit_ms\": %.1f}",
                        keys[p], median(figures[p].ms), median(figures[p].rss) / 1024.0, median(figures[p].idle),
                        median(figures[p].switches), median(figures[p].exitMs));
        std::printf("}\n");
        return 0;
    }
    for (int p = 0; p < count; ++p)
        std::printf("median of %d, %-11s: mapped %.1f ms after exec, resident %.1f MB 3 s later, idle %ld CPU ticks and "
                    "%ld wake-ups in %d s, exit %.1f ms after SIGTERM\n",
                    runs, programs[p].name, median(figures[p].ms), median(figures[p].rss) / 1024.0,
                    median(figures[p].idle), median(figures[p].switches), idleSeconds, median(figures[p].exitMs));
    std::printf("client / bare window: start-up %.2f x\n", median(figures[0].ms) / median(figures[1].ms));
    return 0;
}
