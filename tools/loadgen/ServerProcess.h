#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A chat server under test, started as a child process on a loopback address of its own:
// zarnik-server (its secure port on, its state, with the certificate it makes, in a temporary
// folder), or an IRC server (ngircd) with a configuration written for the run into a
// temporary folder. Its CPU time and resident memory are read from /proc.
class ServerProcess {
public:
    enum class Kind { Zarnik,
                      Ngircd };

    struct Ports {
        uint16_t main = 0;
        uint16_t side = 0;   // zarnik-server only
        uint16_t secure = 0; // zarnik-server only: the second protocol, TLS
    };

    ServerProcess(Kind kind, std::string program, std::string address);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server and waits until it takes connections; false (and why) when it does not.
    bool start(const std::vector<std::string> &extraArguments, std::string *error);
    void stop();
    bool running() const;

    Kind kind() const { return kind_; }
    const std::string &address() const { return address_; }
    const Ports &ports() const { return ports_; }
    int pid() const { return pid_; }
    // zarnik-server's state folder (its certificate tls-cert.pem and key tls-key.pem).
    const std::string &stateFolder() const { return folder_; }
    std::string name() const;

    // Nanoseconds the server has spent on a CPU so far (all its threads).
    int64_t cpuNs() const;
    int64_t residentKiB() const;
    // The most it has been resident so far.
    int64_t peakResidentKiB() const;

    // The default path of each server: zarnik-server beside this program, ngircd on PATH.
    static std::string defaultProgram(Kind kind, const std::string &selfDir);

private:
    bool waitUntilListening(int outputFd, std::string *error);
    std::string writeNgircdConfig(std::string *error);

    Kind kind_;
    std::string program_;
    std::string address_;
    Ports ports_;
    std::string folder_; // the temporary folder of an IRC server's configuration, or of
                         // zarnik-server's state (its certificate, made at its start)
    int pid_ = -1;
};

// Free ports on the address (bound and released at once).
std::vector<uint16_t> freePorts(const std::string &address, int count);
