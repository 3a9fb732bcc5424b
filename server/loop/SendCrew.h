#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

// A few threads that write one unit to many sockets together, while the caller writes its
// share and then waits. Nothing but the send() calls leaves the caller's thread: the results
// come back to it, and it alone decides what each one means for its connection.
//
// A message to a full room is one system call per recipient, and on this machine's loopback
// each one also carries the recipient's side of the delivery; spread over a few processors
// the last recipient has it several times sooner.
class SendCrew {
public:
    struct Outcome {
        ssize_t sent = 0;  // what send() returned
        int error = 0;     // its errno when that was negative
        bool held = false; // not written: the socket still held earlier bytes
    };

    // `helpers` threads beside the caller's (started on first use; none: the caller alone).
    explicit SendCrew(int helpers);
    ~SendCrew();
    SendCrew(const SendCrew &) = delete;
    SendCrew &operator=(const SendCrew &) = delete;

    // Writes the bytes once to each socket (non-blocking, no signal), outcomes[i] for fds[i].
    // With `onlyWhenTaken`, a socket whose earlier bytes the peer has not all acknowledged is
    // left out (held): asking is a system call of its own, made on the crew's threads too.
    // Returns when every write has been made.
    void sendToAll(const char *data, size_t size, const int *fds, Outcome *outcomes, size_t count,
                   bool onlyWhenTaken = false);

    // The helpers a machine of this many processors gets.
    static int helpersFor(unsigned processors);

private:
    void serve();
    void work();

    const int helpers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable finished_;
    unsigned long round_ = 0; // counts the batches handed out
    bool open_ = false;       // helpers may still join the current batch
    int busy_ = 0;            // helpers on the current batch
    bool quitting_ = false;

    // The current batch (written by the caller before the helpers are woken).
    const char *data_ = nullptr;
    size_t size_ = 0;
    const int *fds_ = nullptr;
    Outcome *outcomes_ = nullptr;
    size_t count_ = 0;
    bool onlyWhenTaken_ = false;
    std::atomic_size_t next_{0};
};
