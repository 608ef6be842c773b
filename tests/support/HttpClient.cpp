/*
 * Tests use these helpers to build raw HTTP/1.1 requests, exchange them over a RawHttpConnection,
 * and parse the reply into a status, headers and a body. Header names are matched without regard
 * to ASCII case. Exchange reads until the server closes the connection, so it only suits servers
 * that close after answering.
 */
#include "HttpClient.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qvm::test {

namespace {

// Names of different lengths never match. The bytes are passed as unsigned char, so tolower gets
// no negative values.
bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

// Returns the first match. An absent header and an empty value both give "", and HeaderCount tells
// them apart.
std::string HttpAnswer::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (SameName(key, name))
            return value;
    return {};
}

std::size_t HttpAnswer::HeaderCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& header : headers)
        if (SameName(header.first, name))
            ++count;
    return count;
}

// headEnd >= 12 makes sure the three status digits exist, as in "HTTP/1.1 200". stoi throws on
// non-digits. The body is everything after the blank line; Content-Length is not applied. For
// example, "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx" gives status 200, the header {A, b} and the body
// "x".
HttpAnswer ParseHttpAnswer(std::string_view raw) {
    const auto headEnd = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || headEnd == std::string_view::npos || headEnd < 12)
        throw std::runtime_error("not an HTTP/1.1 answer: \"" + std::string(raw.substr(0, 200)) + "\"");
    HttpAnswer answer;
    answer.status = std::stoi(std::string(raw.substr(9, 3)));
    answer.body = raw.substr(headEnd + 4);
    // This keeps the final header's CRLF, so every line ends in CRLF, and it drops the status
    // line.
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
        // Only leading spaces are removed. For an empty or all-space value, npos is clamped to the
        // size, which leaves "".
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
        hasHost = hasHost || SameName(name, "Host");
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

// Throws when ReadUntilClosed returns nothing.
std::string ExchangeRaw(std::uint16_t port, std::string_view request, const std::string& address,
                        const std::string& from) {
    RawHttpConnection connection(port, address, from);
    connection.Send(request);
    auto answer = connection.ReadUntilClosed();
    if (!answer)
        throw std::runtime_error("the server kept the connection open");
    return std::move(*answer);
}

HttpAnswer Exchange(std::uint16_t port, std::string_view request, const std::string& address, const std::string& from) {
    return ParseHttpAnswer(ExchangeRaw(port, request, address, from));
}

} // namespace qvm::test
