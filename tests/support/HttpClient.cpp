#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <strings.h>
#include <system_error>

namespace qvm::test {

RawHttpConnection::RawHttpConnection(std::uint16_t port, const std::string& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        throw std::invalid_argument("not an IP address: " + address);
    }
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ == -1)
        throw std::system_error(errno, std::system_category(), "socket");
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::system_category(), "connect to " + address);
    }
}

RawHttpConnection::~RawHttpConnection() { ::close(fd_); }

bool RawHttpConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::string> RawHttpConnection::ReadUntilClosed(std::chrono::milliseconds timeout) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0)
            return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // closed, or reset
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string HttpAnswer::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    return {};
}

std::size_t HttpAnswer::HeaderCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& header : headers)
        if (header.first.size() == name.size() && ::strncasecmp(header.first.data(), name.data(), name.size()) == 0)
            ++count;
    return count;
}

HttpAnswer ParseHttpAnswer(std::string_view raw) {
    const auto headEnd = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || headEnd == std::string_view::npos || headEnd < 12)
        throw std::runtime_error("not an HTTP/1.1 answer: \"" + std::string(raw.substr(0, 200)) + "\"");
    HttpAnswer answer;
    answer.status = std::stoi(std::string(raw.substr(9, 3)));
    answer.body = raw.substr(headEnd + 4);
    auto lines = raw.substr(0, headEnd + 2);
    lines.remove_prefix(lines.find("\r\n") + 2);
    while (!lines.empty()) {
        const auto lineEnd = lines.find("\r\n");
        const auto line = lines.substr(0, lineEnd);
        lines.remove_prefix(lineEnd + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            throw std::runtime_error("bad header line: \"" + std::string(line) + "\"");
        auto value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        answer.headers.emplace_back(line.substr(0, colon), value);
    }
    return answer;
}

std::string RequestBytes(std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
    std::string bytes = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const auto& [name, value] : headers) {
        hasHost = hasHost || ::strcasecmp(name.c_str(), "Host") == 0;
        bytes += name + ": " + value + "\r\n";
    }
    if (!hasHost)
        bytes += "Host: 127.0.0.1\r\n";
    if (!body.empty() || method == "POST")
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

std::string ExchangeRaw(std::uint16_t port, std::string_view request, const std::string& address) {
    RawHttpConnection connection(port, address);
    connection.Send(request);
    auto answer = connection.ReadUntilClosed();
    if (!answer)
        throw std::runtime_error("the server kept the connection open");
    return std::move(*answer);
}

HttpAnswer Exchange(std::uint16_t port, std::string_view request, const std::string& address) {
    return ParseHttpAnswer(ExchangeRaw(port, request, address));
}

} // namespace qvm::test
