#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvm::test {

// One TCP connection to a server on this machine, driven with raw bytes.
class RawHttpConnection {
public:
    // Connects to an IPv4 or IPv6 address, from the local address from when
    // one is given (another loopback address such as 127.0.0.2 acts as
    // another client); throws std::system_error.
    explicit RawHttpConnection(std::uint16_t port, const std::string& address = "127.0.0.1",
                               const std::string& from = "");
    ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection&) = delete;
    RawHttpConnection& operator=(const RawHttpConnection&) = delete;

    // Sends all bytes; false when the server has closed or reset the connection.
    bool Send(std::string_view bytes);
    // What the server sends until it closes (or resets) the connection;
    // nothing when it is still open after timeout.
    std::optional<std::string> ReadUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::intptr_t socket_ = -1; // a descriptor, or a Winsock SOCKET
};

// One answer split into its parts.
struct HttpAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // in order, as sent
    std::string body;                                         // everything after the header

    // The value of the first header of that name (any letter case); empty when none.
    std::string Header(std::string_view name) const;
    std::size_t HeaderCount(std::string_view name) const;
};

// Splits the bytes of one answer; throws std::runtime_error for bytes that
// are not an HTTP/1.1 answer.
HttpAnswer ParseHttpAnswer(std::string_view raw);

// The bytes of a request: the request line, "Host: 127.0.0.1" unless headers
// hold a Host, the header lines, Content-Length when there is a body or the
// method is POST, then the body.
std::string RequestBytes(std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         std::string_view body = {});

// Sends the request on a new connection (from the local address from, when
// given) and returns what came back until the server closed it; throws
// std::runtime_error when it stays open for 5 s.
std::string ExchangeRaw(std::uint16_t port, std::string_view request, const std::string& address = "127.0.0.1",
                        const std::string& from = "");
// The same, parsed.
HttpAnswer Exchange(std::uint16_t port, std::string_view request, const std::string& address = "127.0.0.1",
                    const std::string& from = "");

} // namespace qvm::test
