#pragma once

// A session bus of the bench's own for the programs it starts: a dbus-daemon with no service
// folders, so that nothing on it is started on demand (no notification daemon, no keyring),
// and with it no bus is started by the programs themselves (D-Bus autolaunch leaves its
// daemon running after the program). The daemon ends with the bus object, and with the bench
// however the bench ends (it is told to by the kernel when its parent goes).
//
// Plain POSIX: the start-up bench links no Qt.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class PrivateBus {
public:
    PrivateBus()
    {
        char folder[] = "/tmp/zarnik-bench-bus-XXXXXX";
        none();
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        // Programs the bench runs as another user (HexChat, as nobody) reach the socket too.
        chmod(folder, 0711);
        const std::string config = m_folder + "/bus.conf";
        if (FILE *f = std::fopen(config.c_str(), "w")) {
            std::fprintf(f,
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:path=%s/bus</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow user=\"*\"/>\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n",
                         m_folder.c_str());
            std::fclose(f);
        }
        int address[2];
        if (pipe(address) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() == 1)
                _exit(0);
            close(address[0]);
            umask(0);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO); // its complaints (a file limit it may not raise) are not the bench's
            const std::string print = "--print-address=" + std::to_string(address[1]);
            const std::string file = "--config-file=" + config;
            execlp("dbus-daemon", "dbus-daemon", file.c_str(), "--nofork", print.c_str(), nullptr);
            _exit(127);
        }
        close(address[1]);
        if (m_pid < 0) {
            close(address[0]);
            return;
        }
        // The daemon prints its address once it listens.
        std::string line;
        pollfd p{address[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 5000) > 0 && read(address[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(address[0]);
        if (line.empty()) {
            stop();
            return;
        }
        m_address = line;
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }

    // Without a daemon of its own, no program the bench starts starts a bus either: an address
    // where nothing listens is a bus that is not there.
    static void none() { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarnik-bench-no-bus", 1); }
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when no daemon could be started (dbus-daemon is not installed).
    const std::string &address() const { return m_address; }

private:
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        if (!m_folder.empty()) {
            unlink((m_folder + "/bus").c_str());
            unlink((m_folder + "/bus.conf").c_str());
            rmdir(m_folder.c_str());
            m_folder.clear();
        }
    }

    std::string m_folder;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace bench
