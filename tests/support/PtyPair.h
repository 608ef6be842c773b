#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvm::test {

// A pseudo-terminal whose slave side stands for a serial port and whose
// master side lets a test play the device byte by byte.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The device path a SerialPort opens.
    const std::string& PortPath() const { return path_; }

    // Reads up to count bytes the port sent, waiting at most timeout for them.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout);
    void Send(const std::vector<std::uint8_t>& bytes);

    // The slave's line settings as the kernel holds them.
    int SlaveFd() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1; // held open so the master never sees a hang-up
    std::string path_;
};

} // namespace qvm::test
