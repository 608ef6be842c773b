#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace qvm {

// The requests to end the program from outside: SIGINT and SIGTERM on Linux;
// Ctrl+C, Ctrl+Break and the console window's close box (and the user's
// logoff or the system's shutdown) on Windows. Each is handed to a function
// that runs on a thread of its own, so the main thread learns of it through
// its own queue.
class TerminationSignals {
public:
    // Construct it before any thread starts: on Linux the threads inherit the
    // blocked signals, so the signals reach only this object.
    TerminationSignals();
    // Called when the close sequence has ended: on Windows a closed console
    // waits for it, as the system ends the process once told it is handled.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Hands each request to the function while the returned object lives.
    // A request that came while nothing took it is handed over at once.
    class Taker {
    public:
        Taker(TerminationSignals& owner, std::function<void()> request);
        ~Taker();
        Taker(const Taker&) = delete;
        Taker& operator=(const Taker&) = delete;

    private:
        TerminationSignals& owner_;
    };
    [[nodiscard]] Taker OnRequest(std::function<void()> request) { return {*this, std::move(request)}; }

private:
    void SetRequest(std::function<void()> request);
    void Deliver();

    std::mutex mutex_;
    std::function<void()> request_;
    bool pending_ = false;
    // Linux: the thread that takes the signals, and its order to stop.
    std::thread waiter_;
    bool ending_ = false;
};

} // namespace qvm
