#include "ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_in loopback(const std::string &address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

bool canConnect(const std::string &address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in where = loopback(address, port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0;
    ::close(fd);
    return ok;
}

std::string readProcFile(int pid, const char *name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run's temporary folder and what the server left in it.
void removeFolder(const std::string &folder)
{
    ::nftw(
        folder.c_str(), [](const char *path, const struct stat *, int, FTW *) { return std::remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

std::vector<uint16_t> freePorts(const std::string &address, int count)
{
    std::vector<int> fds;
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where = loopback(address, 0);
        socklen_t length = sizeof where;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&where), &length) != 0) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
        ports.push_back(ntohs(where.sin_port));
    }
    for (int fd : fds)
        ::close(fd);
    return ports;
}

ServerProcess::ServerProcess(Kind kind, std::string program, std::string address)
    : kind_(kind), program_(std::move(program)), address_(std::move(address))
{
}

ServerProcess::~ServerProcess()
{
    stop();
    if (!folder_.empty())
        removeFolder(folder_);
}

std::string ServerProcess::name() const { return kind_ == Kind::Zarnik ? "zarnik-server" : "ngircd"; }

std::string ServerProcess::defaultProgram(Kind kind, const std::string &selfDir)
{
    if (kind == Kind::Zarnik)
        return selfDir + "/zarnik-server";
    const char *path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/usr/local/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/ngircd";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string ServerProcess::writeNgircdConfig(std::string *error)
{
    char folder[] = "/tmp/zarnik-loadgen-ircd-XXXXXX";
    if (!::mkdtemp(folder)) {
        *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
        return {};
    }
    folder_ = folder;
    const std::string config = folder_ + "/ngircd.conf";
    std::ofstream out(config);
    // As a chat server would be run for a crowd: no look-ups of names or idents, no limits
    // on connections per address or on a client's commands, pings far apart.
    out << "[Global]\n"
           "Name = irc.loadgen.test\n"
           "Info = load generator run\n"
           "Listen = "
        << address_ << "\n"
                       "Ports = "
        << ports_.main << "\n"
                          "MotdPhrase = \"load run\"\n"
                          "PidFile = "
        << folder_ << "/ngircd.pid\n"
                      "ServerUID = "
        << ::getuid() << "\n"
                         "ServerGID = "
        << ::getgid() << "\n"
                         "[Limits]\n"
                         "MaxConnections = 0\n"
                         "MaxConnectionsIP = 0\n"
                         "MaxJoins = 0\n"
                         "MaxPenaltyTime = 0\n"
                         "PingTimeout = 3600\n"
                         "PongTimeout = 3600\n"
                         "[Options]\n"
                         "DNS = no\n"
                         "Ident = no\n"
                         "PAM = no\n";
    if (!out) {
        *error = "cannot write " + config;
        return {};
    }
    return config;
}

bool ServerProcess::start(const std::vector<std::string> &extraArguments, std::string *error)
{
    const std::vector<uint16_t> ports = freePorts(address_, 4);
    if (ports.size() < 4) {
        *error = "no free ports on " + address_;
        return false;
    }
    ports_.main = ports[0];
    std::vector<std::string> args{program_};
    if (kind_ == Kind::Zarnik) {
        ports_.side = ports[1];
        ports_.secure = ports[3];
        char folder[] = "/tmp/zarnik-loadgen-state-XXXXXX";
        if (!::mkdtemp(folder)) {
            *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
            return false;
        }
        folder_ = folder;
        for (const std::string &a : {std::string("--listen"), address_, std::string("--port"), std::to_string(ports[0]),
                                     std::string("--side-port"), std::to_string(ports[1]), std::string("--admin-port"),
                                     std::to_string(ports[2]), std::string("--file-port"), std::string("0"),
                                     std::string("--secure-port"), std::to_string(ports[3]), std::string("--state-dir"),
                                     folder_, std::string("--admin-token-file"), std::string("")})
            args.push_back(a);
    } else {
        const std::string config = writeNgircdConfig(error);
        if (config.empty())
            return false;
        for (const std::string &a : {std::string("--nodaemon"), std::string("--config"), config})
            args.push_back(a);
    }
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        // What the server says goes to the log file when one is asked for (ZARNIK_LOADGEN_SERVER_LOG).
        const char *logPath = std::getenv("ZARNIK_LOADGEN_SERVER_LOG");
        const int log = logPath ? ::open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644) : null;
        if (kind_ == Kind::Ngircd)
            ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        std::vector<char *> argv;
        argv.reserve(args.size() + 1);
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(output[1]);
    if (pid_ < 0) {
        ::close(output[0]);
        *error = std::strerror(errno);
        return false;
    }
    const bool ok = waitUntilListening(output[0], error);
    ::close(output[0]);
    if (!ok)
        stop();
    return ok;
}

bool ServerProcess::waitUntilListening(int outputFd, std::string *error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *error = name() + " ended at start";
            return false;
        }
        if (kind_ == Kind::Zarnik) {
            pollfd p{outputFd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                const ssize_t n = ::read(outputFd, buffer, sizeof buffer);
                if (n > 0)
                    seen.append(buffer, size_t(n));
                if (seen.find("listening on") != std::string::npos)
                    return true;
            }
        } else {
            if (canConnect(address_, ports_.main))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    *error = name() + " did not start listening";
    return false;
}

void ServerProcess::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 60; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool ServerProcess::running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

int64_t ServerProcess::cpuNs() const
{
    // The first field of schedstat: time on a CPU, in nanoseconds (the tick-based figures of
    // stat are far too coarse for one fan-out), summed over the server's threads.
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR *dir = ::opendir(tasks.c_str());
    if (!dir)
        return -1;
    int64_t total = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        int64_t ns = 0;
        if (in >> ns)
            total += ns;
    }
    ::closedir(dir);
    return total;
}

int64_t ServerProcess::residentKiB() const
{
    const std::string text = readProcFile(pid_, "status");
    const size_t at = text.find("VmRSS:");
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 6, nullptr, 10);
}

int64_t ServerProcess::peakResidentKiB() const
{
    const std::string text = readProcFile(pid_, "status");
    const size_t at = text.find("VmHWM:");
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 6, nullptr, 10);
}
