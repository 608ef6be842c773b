/*
 * Tests an HTTP server and its request parser over real loopback sockets. The fixture starts a
 * server on a port the system picks and records every request its handler is given, so a test can
 * fill the response and then check both what went over the wire and what reached the handler. Raw
 * request bytes built by the test helpers go through the live server and through ParseRawRequest,
 * and the two must agree. Further tests check the header rules for responses, file streaming and
 * closing, HEAD, escaped exceptions, the five-connection limit, per-address shares on a network
 * listen, deadlines, threads, socket inheritance, and the wording of listen failures.
 */
#include "Eventually.h"
#include "HttpClient.h"
#include "HttpServer.h"
#include "RawRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace qvm::web {
namespace {

using namespace std::chrono_literals;
using test::Exchange;
using test::ExchangeRaw;
using test::HttpAnswer;
using test::RawHttpConnection;
using test::RequestBytes;

using Filler = std::function<void(const HttpRequest&, HttpResponse&)>;

// A server on a free loopback port whose handler records each request it gets
// and lets the test fill the response.
class HttpServerTest : public testing::Test {
protected:
    // Whatever port the caller set is replaced by 0, so the system picks a free one and Port()
    // must be read after Start. The recording wrapper runs on the server's threads and stores each
    // request before the test's filler runs, so a request is counted even if the filler throws.
    void StartServer(Filler fill = {}, HttpServerOptions options = {}) {
        options.port = 0;
        server_ =
            std::make_unique<HttpServer>(options, [this, fill](const HttpRequest& request, HttpResponse& response) {
                {
                    // The handler runs on server threads while the test thread calls Requests(),
                    // so every access to requests_ takes this mutex.
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                if (fill)
                    fill(request, response);
            });
        // A port of 0 after Start means the server did not bind, and the test should not go on to
        // connect.
        server_->Start();
        ASSERT_NE(server_->Port(), 0);
    }

    std::uint16_t Port() const { return server_->Port(); }

    // Returns a copy taken under the lock, so the caller can inspect it while server threads keep
    // appending.
    std::vector<HttpRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Used between cases that share one server, so each case counts only the requests it sent
    // itself.
    void ForgetRequests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    // Mutable so that the const Requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::unique_ptr<HttpServer> server_;
};

// Every answer, including the error pages the layer writes on its own, must carry these headers;
// Server is counted so that a handler and the layer cannot both add one.
void ExpectLayerHeaders(const HttpAnswer& answer) {
    EXPECT_EQ(answer.HeaderCount("Server"), 1u);
    EXPECT_EQ(answer.Header("Server"), "WebServerZantor");
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
}

// PeerAddress is left out, so expected requests need not name the client's address.
void ExpectSameRequest(const HttpRequest& actual, const HttpRequest& expected) {
    EXPECT_EQ(actual.Command, expected.Command);
    EXPECT_EQ(actual.Document, expected.Document);
    EXPECT_EQ(actual.UnparsedParams, expected.UnparsedParams);
    EXPECT_EQ(actual.FormParams, expected.FormParams);
    EXPECT_EQ(actual.Host, expected.Host);
    EXPECT_EQ(actual.Origin, expected.Origin);
    EXPECT_EQ(actual.SecFetchSite, expected.SecFetchSite);
}

// Unset fields default to empty, which is what an HTTP/1.0 request without a Host header yields.
HttpRequest Fields(std::string command, std::string document, std::string query = "", std::string form = "",
                   std::string host = "", std::string origin = "", std::string site = "") {
    HttpRequest request;
    request.Command = std::move(command);
    request.Document = std::move(document);
    request.UnparsedParams = std::move(query);
    request.FormParams = std::move(form);
    request.Host = std::move(host);
    request.Origin = std::move(origin);
    request.SecFetchSite = std::move(site);
    return request;
}

std::string FormPost(std::string_view target, std::string_view contentType, std::string_view body) {
    return RequestBytes("POST", target, {{"Content-Type", std::string(contentType)}}, body);
}

// Each case goes through the live server and through ParseRawRequest with default options, and
// both results must match the expected fields.
TEST_F(HttpServerTest, FillsTheRequestFieldsAsTheParserDoes) {
    const struct {
        const char* name;
        std::string raw;
        HttpRequest expected;
    } cases[] = {
        {"escapes undone in the document, the query kept raw", RequestBytes("GET", "/a%2e%2e/b%20c%2F+d?x=%41+b&y=1"),
         Fields("GET", "/a../b c/+d", "x=%41+b&y=1", "", "127.0.0.1")},
        {"a lower-case method arrives in upper case", RequestBytes("get", "/index.html"),
         Fields("GET", "/index.html", "", "", "127.0.0.1")},
        {"a form body", FormPost("/setdata.cgi", "application/x-www-form-urlencoded", "offset:-15"),
         Fields("POST", "/setdata.cgi", "", "offset:-15", "127.0.0.1")},
        {"the form type in any case, its parameters ignored, the body not decoded",
         FormPost("/setdata.cgi", " Application/X-WWW-Form-Urlencoded ; charset=UTF-8", "a=%41+b"),
         Fields("POST", "/setdata.cgi", "", "a=%41+b", "127.0.0.1")},
        {"a text/plain body is no form", FormPost("/setdata.cgi", "text/plain", "offset:5"),
         Fields("POST", "/setdata.cgi", "", "", "127.0.0.1")},
        {"a body without a type is no form", RequestBytes("POST", "/setdata.cgi", {}, "offset:5"),
         Fields("POST", "/setdata.cgi", "", "", "127.0.0.1")},
        {"a GET body is no form",
         RequestBytes("GET", "/setdata.cgi", {{"Content-Type", "application/x-www-form-urlencoded"}}, "offset:5"),
         Fields("GET", "/setdata.cgi", "", "", "127.0.0.1")},
        {"query and form together", FormPost("/p.cgi?q=1", "application/x-www-form-urlencoded", "b=2"),
         Fields("POST", "/p.cgi", "q=1", "b=2", "127.0.0.1")},
        {"a chunked form body",
         "POST /setdata.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Transfer-Encoding: chunked\r\n\r\n4\r\noffs\r\n6\r\net:-15\r\n0\r\n\r\n",
         Fields("POST", "/setdata.cgi", "", "offset:-15", "127.0.0.1")},
        {"HEAD reaches the handler", RequestBytes("HEAD", "/"), Fields("HEAD", "/", "", "", "127.0.0.1")},
        {"the headers the safety checks read",
         RequestBytes(
             "GET", "/password.cgi",
             {{"Host", "localhost:8080"}, {"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "cross-site"}}),
         Fields("GET", "/password.cgi", "", "", "localhost:8080", "http://evil.example", "cross-site")},
        {"the absolute form: path and Host from the target",
         RequestBytes("GET", "http://127.0.0.1:8080/x.html?y", {{"Host", "evil.example"}}),
         Fields("GET", "/x.html", "y", "", "127.0.0.1:8080")},
        {"HTTP/1.0 without Host", "GET /a HTTP/1.0\r\n\r\n", Fields("GET", "/a")},
    };
    // One server serves all the cases, and ForgetRequests separates them.
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRequests();
        const HttpAnswer answer = Exchange(Port(), c.raw);
        EXPECT_EQ(answer.status, 200);
        const auto requests = Requests();
        // Exactly one request per exchange must reach the handler; a second one would mean the
        // bytes were split into two requests.
        ASSERT_EQ(requests.size(), 1u);
        ExpectSameRequest(requests[0], c.expected);

        // The parser returns either a request or an int status, and here it must be a request; on
        // failure the message prints the status.
        const auto parsed = ParseRawRequest(c.raw, {});
        ASSERT_TRUE(std::holds_alternative<HttpRequest>(parsed)) << "status " << std::get<int>(parsed);
        ExpectSameRequest(std::get<HttpRequest>(parsed), c.expected);
    }
}

// Each case must be answered by the layer with its status page, and the handler must never see it;
// the check after the loop makes sure of that.
TEST_F(HttpServerTest, AnswersWhatTheHandlerMustNotSeeItself) {
    // 9000 bytes: the cases below expect 431 and 413 for these, so the default head and body
    // limits lie below that size.
    const std::string bigHeader(9000, 'a');
    const std::string bigBody(9000, 'b');
    // Longer than the head and body limits together: a line the parser
    // would hold whole until it ends.
    const std::string endlessLine(20000, 'a');
    // No Content-Type, so these chunked cases test only the framing, never the form rules.
    const std::string chunkedHead =
        "POST /setdata.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* name;
        std::string raw;
        int status;
        std::string body;
    } cases[] = {
        {"PUT", RequestBytes("PUT", "/index.html", {}, "x"), 405, "405 Method Not Allowed"},
        {"DELETE", RequestBytes("DELETE", "/index.html"), 405, "405 Method Not Allowed"},
        {"OPTIONS *", RequestBytes("OPTIONS", "*"), 405, "405 Method Not Allowed"},
        {"put in lower case", RequestBytes("put", "/index.html", {}, "x"), 405, "405 Method Not Allowed"},
        {"an unknown method", RequestBytes("BREW", "/pot"), 501, "501 Not Implemented"},
        {"an escaped NUL", RequestBytes("GET", "/index.html%00.png"), 400, "400 Bad Request"},
        {"a non-hex escape", RequestBytes("GET", "/a%zz"), 400, "400 Bad Request"},
        {"a cut escape", RequestBytes("GET", "/a%4"), 400, "400 Bad Request"},
        {"a target that is no path", RequestBytes("GET", "index.html"), 400, "400 Bad Request"},
        {"two Host headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, "400 Bad Request"},
        {"two Origin headers",
         RequestBytes("POST", "/setdata.cgi", {{"Origin", "http://127.0.0.1"}, {"Origin", "http://evil.example"}}), 400,
         "400 Bad Request"},
        {"two Sec-Fetch-Site headers",
         RequestBytes("POST", "/setdata.cgi", {{"Sec-Fetch-Site", "same-origin"}, {"sec-fetch-site", "cross-site"}}),
         400, "400 Bad Request"},
        {"no HTTP at all", "HELLO\r\n\r\n", 400, "400 Bad Request"},
        {"a head over the limit", RequestBytes("GET", "/", {{"X-Big", bigHeader}}), 431,
         "431 Request Header Fields Too Large"},
        {"a body over the limit", FormPost("/setdata.cgi", "application/x-www-form-urlencoded", bigBody), 413,
         "413 Payload Too Large"},
        {"a chunked body over the limit",
         "POST /setdata.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2328\r\n" + bigBody +
             "\r\n0\r\n\r\n",
         413, "413 Payload Too Large"},
        {"an endless chunk extension", chunkedHead + "1;a=" + endlessLine, 413, "413 Payload Too Large"},
        {"an endless trailer line", chunkedHead + "1\r\nx\r\n0\r\nX: " + endlessLine, 413, "413 Payload Too Large"},
    };
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = Exchange(Port(), c.raw);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
        // Allow appears on 405 answers only, and it lists GET and POST without HEAD.
        EXPECT_EQ(answer.Header("Allow"), c.status == 405 ? "GET, POST" : "") << "HEAD is refused by the handler";
        ExpectLayerHeaders(answer);

        // The parser must reach the same status by itself, which keeps the server and the parser
        // in step.
        const auto parsed = ParseRawRequest(c.raw, {});
        ASSERT_TRUE(std::holds_alternative<int>(parsed));
        EXPECT_EQ(std::get<int>(parsed), c.status);
    }
    EXPECT_TRUE(Requests().empty());
    // After all those refusals the same server still answers a normal request.
    EXPECT_EQ(Exchange(Port(), RequestBytes("GET", "/")).status, 200);
}

TEST(HttpRawRequest, AnIncompleteRequestIsMalformedAndNoBytesGetNoAnswer) {
    // Headers without the blank line that ends them are incomplete and count as malformed.
    EXPECT_EQ(std::get<int>(ParseRawRequest("GET / HTTP/1.1\r\nHost: a\r\n", {})), 400);
    // The first 50 bytes end inside the request, before its three-byte body is complete, so the
    // body is cut short of its declared length.
    EXPECT_EQ(std::get<int>(ParseRawRequest(RequestBytes("POST", "/", {}, "abc").substr(0, 50), {})), 400);
    // Status 0 stands for no bytes at all, and such a connection gets no answer.
    EXPECT_EQ(std::get<int>(ParseRawRequest("", {})), 0);
}

TEST(HttpRawRequest, HonoursTheLimitsOfTheOptions) {
    HttpServerOptions options;
    options.maxHeaderBytes = 100;
    options.maxBodyBytes = 4;
    // A 100-byte header value alone pushes the head past maxHeaderBytes of 100, so the answer is
    // 431.
    EXPECT_EQ(std::get<int>(ParseRawRequest(RequestBytes("GET", "/", {{"X", std::string(100, 'x')}}), options)), 431);
    // A five-byte body against maxBodyBytes of 4 gives 413, and the four-byte one below passes, so
    // a body exactly at the limit is allowed.
    EXPECT_EQ(std::get<int>(ParseRawRequest(RequestBytes("POST", "/", {}, "12345"), options)), 413);
    EXPECT_TRUE(std::holds_alternative<HttpRequest>(ParseRawRequest(RequestBytes("POST", "/", {}, "1234"), options)));
}

// Each case fills the response fields in its own way, and the test checks the status,
// Content-Type, a single Content-Length and the body that the layer writes from them.
TEST_F(HttpServerTest, WritesTheHeadersFromTheResponseFields) {
    const struct {
        const char* name;
        std::function<void(HttpResponse&)> fill;
        int status;
        std::string contentType;
        std::string body;
    } cases[] = {
        {"type and charset",
         [](HttpResponse& r) {
             r.ContentType = "text/css";
             r.CharSet = "utf-8";
             r.ContentText = "a{}";
         },
         200, "text/css; charset=utf-8", "a{}"},
        {"type alone",
         [](HttpResponse& r) {
             r.ResponseNo = 400;
             r.ContentType = "text/html";
             r.ContentText = "400 Bad Request";
         },
         400, "text/html", "400 Bad Request"},
        {"no type: HTML in UTF-8", [](HttpResponse& r) { r.ContentText = "{\"a\":1}"; }, 200,
         "text/html; charset=utf-8", "{\"a\":1}"},
        {"no type: HTML in the charset set",
         [](HttpResponse& r) {
             r.CharSet = "windows-1251";
             r.ContentText = "x";
         },
         200, "text/html; charset=windows-1251", "x"},
        {"untouched: the generic page", [](HttpResponse&) {}, 200, "text/html; charset=utf-8",
         "<html><body><b>200 OK</b></body></html>"},
        {"a status alone: the generic page for it", [](HttpResponse& r) { r.ResponseNo = 404; }, 404,
         "text/html; charset=utf-8", "<html><body><b>404 Not Found</b></body></html>"},
        {"the declared length of the text",
         [](HttpResponse& r) {
             r.ContentText = "answer";
             r.ContentLength = 6;
         },
         200, "text/html; charset=utf-8", "answer"},
        {"an empty answer of declared length 0",
         [](HttpResponse& r) {
             r.ContentText = "";
             r.ContentLength = 0;
         },
         200, "text/html; charset=utf-8", ""},
        {"a declared length that is not the body's",
         [](HttpResponse& r) {
             // A declared length of 9 against a body of 3 bytes is replaced by a 500 in plain text
             // that names both numbers.
             r.ContentText = "abc";
             r.ContentLength = 9;
         },
         500, "text/plain; charset=utf-8", "Content length 9 differs from the body of 3 bytes"},
        {"no HTTP status", [](HttpResponse& r) { r.ResponseNo = 42; }, 500, "text/plain; charset=utf-8",
         "Status 42 is not an HTTP status"},
    };
    // Points at the current case's filler; the test thread sets it before each exchange and a
    // server thread reads it, so it is atomic to make the new value visible there.
    std::atomic<const std::function<void(HttpResponse&)>*> current = nullptr;
    StartServer([&current](const HttpRequest&, HttpResponse& response) { (*current.load())(response); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c.fill;
        const HttpAnswer answer = Exchange(Port(), RequestBytes("GET", "/"));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.Header("Content-Type"), c.contentType);
        EXPECT_EQ(answer.HeaderCount("Content-Length"), 1u);
        // Content-Length always equals the body actually sent, including when the layer has
        // replaced the body with an error text.
        EXPECT_EQ(answer.Header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(answer.body, c.body);
        ExpectLayerHeaders(answer);
    }
}

// A file of bytes in a pattern that shows a lost or moved block, removed with
// its folder at the end.
class BigFile {
public:
    // Byte i is (i + i/4093) % 251, so the pattern repeats every 251 bytes and steps by one every
    // 4093 bytes. Byte 4092 is 4092 % 251 = 76, and byte 4093 is 4094 % 251 = 78 instead of 77. A
    // block that is lost or shifted therefore changes the bytes that follow it.
    explicit BigFile(std::size_t size) {
        bytes_.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes_[i] = static_cast<char>((i + i / 4093) % 251);
        // The folder name carries the process id, so test processes running at the same time use
        // separate files.
        folder_ = std::filesystem::temp_directory_path() / ("http_server_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before any server opens it.
        std::ofstream(path(), std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    }
    ~BigFile() { std::filesystem::remove_all(folder_); }
    std::filesystem::path path() const { return folder_ / "big.png"; }
    const std::string& bytes() const { return bytes_; }

private:
    std::filesystem::path folder_;
    std::string bytes_;
};

// Whether this process still holds the file open. On Windows the server's
// handle shares no writing, so opening the file to write fails while it is held.
bool HeldOpen(const std::filesystem::path& file) {
#ifdef _WIN32
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failure other than a sharing violation, such as a missing file, counts as not held.
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return false;
#else
    // Each entry of /proc/self/fd is a link to what the descriptor is open on. A match with the
    // path as given means the file is still open, and the error_code form skips entries that
    // cannot be read instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == file)
            return true;
    }
    return false;
#endif
}

// Two passes over the same file: one with Content-Length set from the stream's Size, and one with
// it left unset, in which the layer must take the length from the file itself.
TEST_F(HttpServerTest, StreamsAFileWithItsLengthAndClosesIt) {
    const BigFile file(2 * 1024 * 1024 + 123); // not a whole number of read blocks
    std::atomic<bool> declareLength = true;
    StartServer([&](const HttpRequest&, HttpResponse& response) {
        response.ContentStream = OpenFile::ForReading(file.path());
        if (declareLength)
            response.ContentLength = response.ContentStream.Size();
        response.ContentType = "image/png";
        response.CharSet = "utf-8";
    });
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "length from the file");
        declareLength = declared;
        const HttpAnswer answer = Exchange(Port(), RequestBytes("GET", "/big.png"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("Content-Type"), "image/png; charset=utf-8");
        EXPECT_EQ(answer.Header("Content-Length"), std::to_string(file.bytes().size()));
        // EXPECT_TRUE on == keeps a failure from printing two megabytes of bytes; the message
        // gives only the size.
        EXPECT_TRUE(answer.body == file.bytes()) << "body of " << answer.body.size() << " bytes differs";
        ExpectLayerHeaders(answer);
        // The stream must be closed once the answer is sent, whether or not its length was
        // declared.
        EXPECT_FALSE(HeldOpen(file.path()));
    }
}

TEST_F(HttpServerTest, AnswersHeadWithTheHeaderAlone) {
    const BigFile file(5000);
    std::atomic<bool> stream = false;
    StartServer([&](const HttpRequest&, HttpResponse& response) {
        if (stream) {
            response.ContentStream = OpenFile::ForReading(file.path());
            return;
        }
        response.ResponseNo = 400;
        response.ContentType = "text/html";
        response.ContentText = "400 Bad Request";
    });
    HttpAnswer answer = Exchange(Port(), RequestBytes("HEAD", "/"));
    EXPECT_EQ(answer.status, 400);
    // 15 is the length of "400 Bad Request": a HEAD answer declares the length the GET body would
    // have but sends none of it.
    EXPECT_EQ(answer.Header("Content-Length"), "15");
    EXPECT_EQ(answer.body, "");
    ExpectLayerHeaders(answer);

    stream = true;
    answer = Exchange(Port(), RequestBytes("HEAD", "/big.png"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Length"), "5000");
    EXPECT_EQ(answer.body, "");
    // The stream opened for HEAD is closed too, even though none of its bytes were read.
    EXPECT_FALSE(HeldOpen(file.path()));
}

// The handler opens a stream and then throws. The layer must drop the stream and answer 500 with
// the exception's text, or with "Unknown error" when the thrown value is no exception.
TEST_F(HttpServerTest, AnswersAnEscapedErrorWith500AndItsMessage) {
    const BigFile file(100);
    std::atomic<bool> throwText = true;
    StartServer([&](const HttpRequest&, HttpResponse& response) {
        response.ContentStream = OpenFile::ForReading(file.path());
        response.ContentType = "image/png";
        if (throwText)
            throw std::invalid_argument("'12a' is not a valid integer value");
        throw 7;
    });
    HttpAnswer answer = Exchange(Port(), RequestBytes("GET", "/setdata.cgi?offset:12a"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "'12a' is not a valid integer value");
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain; charset=utf-8") << "a quoted request is no markup";
    // 34 is the byte length of the quoted message above.
    EXPECT_EQ(answer.Header("Content-Length"), "34");
    ExpectLayerHeaders(answer);
    // The stream the handler opened before throwing is closed by the time the answer has arrived.
    EXPECT_FALSE(HeldOpen(file.path()));

    throwText = false;
    answer = Exchange(Port(), RequestBytes("GET", "/"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Unknown error");
}

TEST_F(HttpServerTest, AFailureOnAServerThreadClosesItsConnectionIsLoggedAndTheServerGoesOn) {
    std::mutex logMutex;
    std::vector<std::string> log;
    HttpServerOptions options;
    options.log = [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    };
    // Only /fail throws, and bad_alloc is handled as a failure of the thread itself: the
    // connection is closed without an answer, unlike the 500 sent for other exceptions.
    StartServer(
        [](const HttpRequest& request, HttpResponse& response) {
            if (request.Document == "/fail")
                throw std::bad_alloc();
            response.ContentText = "fine";
        },
        options);
    // More failures than the server has threads: none of them is lost.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ExchangeRaw(Port(), RequestBytes("GET", "/fail")), "") << "closed without an answer";
    // A normal request after the failures proves that the threads are still serving.
    const HttpAnswer next = Exchange(Port(), RequestBytes("GET", "/next"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "fine");
    // A connection closes as its handler unwinds, before the failure is
    // logged: wait for the last line, which must also come before the log
    // itself goes out of scope.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The lock is dropped while sleeping so that server threads can append. The wait ends at three
    // lines or after five seconds, and the lock is held again for the comparison below.
    std::unique_lock lock(logMutex);
    while (log.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
    }
    EXPECT_EQ(log, std::vector<std::string>(3, "Web server: std::bad_alloc; its connection was closed"));
}

// The handler echoes the document, so the body shows which of the two requests sent together was
// answered.
TEST_F(HttpServerTest, ServesOneRequestPerConnection) {
    StartServer([](const HttpRequest& request, HttpResponse& response) { response.ContentText = request.Document; });
    const std::string raw = ExchangeRaw(Port(), RequestBytes("GET", "/first") + RequestBytes("GET", "/second"));
    EXPECT_EQ(raw.find("HTTP/1.1"), 0u);
    // No second status line follows the first, so the second request is never answered on this
    // connection.
    EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << raw;
    EXPECT_EQ(test::ParseHttpAnswer(raw).body, "/first");
    EXPECT_EQ(Requests().size(), 1u);
}

// The second request stays unread in the server's socket while the answer is written. Closing a
// TCP socket that holds unread input can send a reset that drops the data still in flight, which
// would show up here as a short body.
TEST_F(HttpServerTest, KeepsALongAnswerWholeWhenTheClientSendsMoreAfterItsRequest) {
    const BigFile file(2 * 1024 * 1024);
    StartServer([&](const HttpRequest&, HttpResponse& response) {
        response.ContentStream = OpenFile::ForReading(file.path());
    });
    RawHttpConnection connection(Port());
    connection.Send(RequestBytes("GET", "/big.png"));
    // The pauses only make the interleaving likely; the test still passes if the server is
    // quicker.
    std::this_thread::sleep_for(100ms); // the server has read the request and is sending
    connection.Send(RequestBytes("GET", "/more"));
    std::this_thread::sleep_for(100ms); // unread bytes on both sides while the answer is under way
    const auto raw = connection.ReadUntilClosed();
    ASSERT_TRUE(raw.has_value());
    const HttpAnswer answer = test::ParseHttpAnswer(*raw);
    EXPECT_EQ(answer.body.size(), file.bytes().size());
    EXPECT_TRUE(answer.body == file.bytes());
}

// Five connections whose heads never end, because the blank line is missing, take the server's
// five places; a sixth must then be closed at once with no bytes.
TEST_F(HttpServerTest, ClosesASixthConnectionAtOnceWithoutAnAnswer) {
    StartServer();
    std::vector<std::unique_ptr<RawHttpConnection>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(std::make_unique<RawHttpConnection>(Port()));
        ASSERT_TRUE(held.back()->Send("GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    RawHttpConnection sixth(Port());
    sixth.Send(RequestBytes("GET", "/sixth"));
    // With a timeout, ReadUntilClosed gives no value if the peer is still open when the time runs
    // out.
    const auto refused = sixth.ReadUntilClosed(5s);
    ASSERT_TRUE(refused.has_value()) << "the sixth connection stays open";
    EXPECT_EQ(*refused, "");

    // The five held ones are still served, and each answer frees a place.
    ASSERT_TRUE(held[0]->Send("\r\n"));
    const auto first = held[0]->ReadUntilClosed();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(test::ParseHttpAnswer(*first).status, 200);
    // The freed place serves a new connection before the other held ones are finished.
    EXPECT_EQ(Exchange(Port(), RequestBytes("GET", "/after")).status, 200);
    for (std::size_t i = 1; i < held.size(); ++i) {
        ASSERT_TRUE(held[i]->Send("\r\n"));
        EXPECT_TRUE(held[i]->ReadUntilClosed().has_value());
    }
    for (const auto& request : Requests())
        EXPECT_NE(request.Document, "/sixth");
    // Six requests in all: the five held ones and /after, never /sixth.
    EXPECT_EQ(Requests().size(), 6u);
}

// Five clients that ask for a file larger than the socket buffers hold and
// read none of it hold all five places until their answers are written: a
// sixth connection is closed unanswered. Service resumes once they read, or
// once the write deadline has cut them.
TEST_F(HttpServerTest, HoldsEachPlaceUntilItsAnswerIsWritten) {
    // Eight megabytes per answer is meant to be more than the socket buffers hold, so writers stay
    // blocked while the clients read nothing.
    const BigFile file(8 * 1024 * 1024);
    const struct {
        const char* name;
        std::chrono::milliseconds writeDeadline;
        bool clientsRead;
    } cases[] = {
        {"the clients read", 30s, true},
        {"the write deadline passes", 2s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServerOptions options;
        options.writeDeadline = c.writeDeadline;
        // requests_ belongs to the fixture and outlives each case's server, so it is cleared
        // before the next one starts.
        ForgetRequests();
        StartServer([&](const HttpRequest&,
                        HttpResponse& response) { response.ContentStream = OpenFile::ForReading(file.path()); },
                    options);
        std::vector<std::unique_ptr<RawHttpConnection>> stalled;
        for (int i = 0; i < 5; ++i) {
            stalled.push_back(std::make_unique<RawHttpConnection>(Port()));
            ASSERT_TRUE(stalled.back()->Send(RequestBytes("GET", "/big.png")));
        }
        // Waits up to five seconds for all five requests to reach the handler, so the places are
        // surely taken before the sixth connects.
        const auto handled = std::chrono::steady_clock::now() + 5s;
        while (Requests().size() < 5 && std::chrono::steady_clock::now() < handled)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(Requests().size(), 5u);
        const auto answersStarted = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(200ms); // the answers fill the socket buffers

        RawHttpConnection sixth(Port());
        sixth.Send(RequestBytes("GET", "/sixth"));
        const auto refused = sixth.ReadUntilClosed(5s);
        ASSERT_TRUE(refused.has_value()) << "the sixth connection stays open";
        EXPECT_TRUE(refused->empty()) << "the sixth connection got " << refused->size() << " bytes";

        // Without reading, the clients wait until the write deadline, counted from when the
        // answers began, plus a margin, so that every stalled answer has been cut.
        if (!c.clientsRead)
            std::this_thread::sleep_until(answersStarted + c.writeDeadline + 500ms);
        for (const auto& connection : stalled) {
            const auto got = connection->ReadUntilClosed();
            ASSERT_TRUE(got.has_value());
            if (c.clientsRead)
                EXPECT_TRUE(test::ParseHttpAnswer(*got).body == file.bytes());
            else
                EXPECT_LT(got->size(), file.bytes().size());
        }
        EXPECT_EQ(Exchange(Port(), RequestBytes("GET", "/after")).status, 200);
        // Stops this case's server before the next case starts another one.
        server_.reset();
    }
}

// Five connections that send nothing, and one that sends only a request line, must all be closed
// with no bytes once 300 ms pass without a complete request.
TEST_F(HttpServerTest, CutsSilentConnectionsAfterTheReadDeadline) {
    HttpServerOptions options;
    options.readDeadline = 300ms;
    StartServer({}, options);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawHttpConnection>> silent;
    for (int i = 0; i < 5; ++i)
        silent.push_back(std::make_unique<RawHttpConnection>(Port()));
    silent[0]->Send("GET / HTTP/1.1\r\n"); // a request begun but never finished is cut too
    for (const auto& connection : silent) {
        const auto got = connection->ReadUntilClosed(5s);
        ASSERT_TRUE(got.has_value()) << "still open after 5 s";
        EXPECT_EQ(*got, "");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(Exchange(Port(), RequestBytes("GET", "/")).status, 200);
    // Only the final request reached the handler; none of the cut connections did.
    EXPECT_EQ(Requests().size(), 1u);
}

// On a network listen one address cannot take everybody's places with
// sockets that never finish their request: it holds two, its further
// connections wait unread, and a head not finished in time is cut. Another
// address is served meanwhile; the addresses are loopback ones acting as
// different clients.
TEST_F(HttpServerTest, IdleSocketsOfOneAddressOnANetworkListenLockNobodyOut) {
    HttpServerOptions options;
    options.listenAddress = "0.0.0.0";
    options.headDeadline = 500ms;
    StartServer({}, options);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawHttpConnection>> idle;
    for (int i = 0; i < 6; ++i) {
        // The third argument is the source address, so all six idle connections come from
        // 127.0.0.2.
        idle.push_back(std::make_unique<RawHttpConnection>(Port(), "127.0.0.1", "127.0.0.2"));
        ASSERT_TRUE(idle.back()->Send("GET /held HTT"));
    }
    const HttpAnswer page = Exchange(Port(), RequestBytes("GET", "/page"), "127.0.0.1", "127.0.0.3");
    EXPECT_EQ(page.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "served while the six were idle";
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].PeerAddress, "127.0.0.3");

    for (const auto& connection : idle) {
        const auto got = connection->ReadUntilClosed(5s);
        ASSERT_TRUE(got.has_value()) << "not cut";
        EXPECT_EQ(*got, "");
    }
    // Six idle connections at two at a time make three rounds, each ended by a 500 ms head
    // deadline, so at least 1.5 s pass in all.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * 500ms) << "two at a time, each cut at its deadline";
}

TEST_F(HttpServerTest, StopClosesTheConnectionsWaitingForTheirPlace) {
    HttpServerOptions options;
    options.listenAddress = "0.0.0.0";
    StartServer({}, options);
    std::vector<std::unique_ptr<RawHttpConnection>> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.push_back(std::make_unique<RawHttpConnection>(Port(), "127.0.0.1", "127.0.0.2"));
    // The pause gives the server time to accept all four; two of them wait for a place from the
    // same address.
    std::this_thread::sleep_for(100ms); // all four accepted: two served, two parked
    // Stop must close the connections that are waiting for a place too, not only the two being
    // served.
    server_->Stop();
    for (const auto& connection : waiting)
        EXPECT_TRUE(connection->ReadUntilClosed(2s).has_value());
}

// A browser sends several requests at once on as many connections; on a
// network listen those beyond its address's share wait their turn, and on
// loopback they are served side by side.
TEST_F(HttpServerTest, EveryConnectionOfABrowserIsAnswered) {
    // The same five simultaneous requests from one source, with the handler taking 50 ms each,
    // must all be answered on both a loopback and a network listen.
    for (const char* listen : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(listen);
        HttpServerOptions options;
        options.listenAddress = listen;
        StartServer(
            [](const HttpRequest&, HttpResponse& response) {
                std::this_thread::sleep_for(50ms);
                response.ContentText = "ok";
            },
            options);
        std::vector<std::unique_ptr<RawHttpConnection>> browser;
        for (int i = 0; i < 5; ++i) {
            browser.push_back(std::make_unique<RawHttpConnection>(Port()));
            ASSERT_TRUE(browser.back()->Send(RequestBytes("GET", "/part" + std::to_string(i))));
        }
        for (const auto& connection : browser) {
            const auto got = connection->ReadUntilClosed(5s);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(test::ParseHttpAnswer(*got).body, "ok");
        }
        // The server is destroyed before the next iteration starts another one.
        server_.reset();
    }
}

// On a network listen a few peers cannot fill the server: each holds its
// two places with a head or a body that never ends, and has more such
// connections waiting, while a browser from another address loads page
// after page. The peers are loopback addresses acting as clients elsewhere.
TEST_F(HttpServerTest, SlowPeersOnANetworkListenLeaveABrowserElsewhereServed) {
    for (const int peers : {3, 20}) {
        SCOPED_TRACE(std::to_string(peers) + " slow peers");
        HttpServerOptions options;
        // networkRules turns on the per-address rules here without changing the listen address.
        options.networkRules = true;
        StartServer([](const HttpRequest&, HttpResponse& response) { response.ContentText = "ok"; }, options);
        std::vector<std::unique_ptr<RawHttpConnection>> slow;
        // Each peer opens two pairs of connections: a head with no blank line, and a body declared
        // as 100 bytes of which only 2 come. That makes 4 connections per peer, so 12 for 3 peers
        // and 80 for 20.
        for (int peer = 0; peer < peers; ++peer) {
            const std::string from = "127.0.1." + std::to_string(peer + 1);
            for (int i = 0; i < 2; ++i) {
                slow.push_back(std::make_unique<RawHttpConnection>(Port(), "127.0.0.1", from));
                ASSERT_TRUE(slow.back()->Send("POST /slow HTTP/1.1\r\nHost: x\r\n"));
                slow.push_back(std::make_unique<RawHttpConnection>(Port(), "127.0.0.1", from));
                ASSERT_TRUE(slow.back()->Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"));
            }
        }
        int answered = 0;
        for (int page = 0; page < 36; ++page)
            answered += Exchange(Port(), RequestBytes("GET", "/page"), "127.0.0.1", "127.0.2.1").body == "ok";
        EXPECT_EQ(answered, 36);
        server_.reset();
    }
}

// The program's work of every second (the log's line on wrong passwords)
// runs on the server's threads for as long as it runs.
TEST_F(HttpServerTest, CallsItsWorkEverySecondWhileItRuns) {
    std::promise<void> calledTwice;
    std::atomic<int> calls{0};
    HttpServerOptions options;
    options.everySecond = [&] {
        // Only the second call sets the promise; later calls count past 2, so set_value, which
        // throws on a second use, is never called again.
        if (++calls == 2)
            calledTwice.set_value();
    };
    StartServer({}, options);
    ASSERT_EQ(calledTwice.get_future().wait_for(10s), std::future_status::ready);
    // The callback refers to locals of this test, so the server is stopped here before they go out
    // of scope.
    server_.reset();
}

TEST_F(HttpServerTest, CutsAClientThatStopsReadingAfterTheWriteDeadline) {
    // More than the socket buffers can hold however the kernel tunes them
    // (Linux lets a receive buffer grow to 32 MB): a file that fits would be
    // sent whole within the deadline.
    const BigFile file(64 * 1024 * 1024);
    HttpServerOptions options;
    options.writeDeadline = 200ms;
    StartServer(
        [&](const HttpRequest&, HttpResponse& response) { response.ContentStream = OpenFile::ForReading(file.path()); },
        options);
    RawHttpConnection stalled(Port());
    stalled.Send(RequestBytes("GET", "/big.png"));
    // The client reads nothing for 500 ms, more than twice the 200 ms write deadline, so the
    // server must have cut the answer by the time the client starts to read.
    std::this_thread::sleep_for(500ms);
    const auto got = stalled.ReadUntilClosed(5s);
    ASSERT_TRUE(got.has_value()) << "still open after the write deadline";
    EXPECT_LT(got->size(), file.bytes().size());
    EXPECT_EQ(Exchange(Port(), RequestBytes("GET", "/")).status, 200);
}

// Two client threads of 50 requests each, all with distinct queries that the handler echoes, so
// any answer that goes to the wrong connection shows as a wrong body.
TEST_F(HttpServerTest, ServesClientsOnSeveralThreadsAtOnce) {
    StartServer(
        [](const HttpRequest& request, HttpResponse& response) { response.ContentText = request.UnparsedParams; });
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 2; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string query = std::to_string(t) + "-" + std::to_string(i);
                if (Exchange(Port(), RequestBytes("GET", "/x.cgi?" + query)).body != query)
                    ++wrong;
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Requests().size(), 100u);
}

TEST_F(HttpServerTest, ListensOnIpv6Loopback) {
    HttpServerOptions options;
    options.listenAddress = "::1";
    options.port = 0;
    // Built directly instead of through StartServer, so this handler records nothing and only
    // echoes the Host header.
    server_ =
        std::make_unique<HttpServer>(options, [](const HttpRequest& r, HttpResponse& a) { a.ContentText = r.Host; });
    server_->Start();
    // The third argument makes the client connect to ::1.
    const HttpAnswer answer = Exchange(Port(), RequestBytes("GET", "/", {{"Host", "[::1]"}}), "::1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "[::1]");
}

TEST_F(HttpServerTest, StopEndsOpenConnectionsAndAllowsAStartAgain) {
    StartServer();
    RawHttpConnection open(Port());
    // A head left unfinished keeps this connection open on the server until Stop closes it.
    open.Send("GET / HTTP/1.1\r\n");
    server_->Stop();
    EXPECT_TRUE(open.ReadUntilClosed(2s).has_value());
    // Connecting after Stop must throw system_error, which shows that the listening socket is
    // closed.
    EXPECT_THROW(RawHttpConnection{Port()}, std::system_error) << "still listening";
    // A second Stop on a stopped server is allowed.
    server_->Stop();

    // The same object starts again, and Port() is read afresh since the new port may differ.
    server_->Start();
    EXPECT_EQ(Exchange(Port(), RequestBytes("GET", "/")).status, 200);
}

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

// The local port a socket of this process is bound to; 0 for a descriptor
// that is no socket.
std::uint16_t LocalPort(NativeSocket socket) {
    // sockaddr_storage is large enough for either an IPv4 or an IPv6 address.
    sockaddr_storage address{};
#ifdef _WIN32
    int length = sizeof address;
#else
    socklen_t length = sizeof address;
#endif
    // getsockname fails on a descriptor that is no socket, which gives 0.
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    // Other families, such as local sockets, give 0 as well.
    return 0;
}

// The sockets of this process on the server's own port: the listening one
// and those it accepted.
std::vector<NativeSocket> SocketsOnPort(std::uint16_t port) {
    std::vector<NativeSocket> sockets;
#ifdef _WIN32
    // Socket handles are kernel handles, multiples of 4.
    for (std::uintptr_t handle = 4; handle < 0x10000; handle += 4)
        if (LocalPort(static_cast<SOCKET>(handle)) == port)
            sockets.push_back(static_cast<SOCKET>(handle));
#else
    // Every descriptor of the process is tried. The client's own socket has an ephemeral local
    // port, so only the server's listening and accepted sockets match.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (LocalPort(fd) == port)
            sockets.push_back(fd);
    }
#endif
    return sockets;
}

// Whether a program this one starts would get the socket.
bool Inherited(NativeSocket socket) {
#ifdef _WIN32
    DWORD flags = 0;
    // A handle whose flags cannot be read counts as inherited, so the check fails instead of
    // passing unseen.
    return !::GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) || (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    const int flags = ::fcntl(socket, F_GETFD);
    // Without FD_CLOEXEC the descriptor stays open in a program started with exec, and a failed
    // fcntl counts as inherited too.
    return flags < 0 || (flags & FD_CLOEXEC) == 0;
#endif
}

// A browser the program starts outlives it: holding the listening socket or
// a connection, it would keep the page's port taken after the program ends.
TEST_F(HttpServerTest, NoProgramItStartsGetsItsSockets) {
    StartServer();
    RawHttpConnection open(Port());
    open.Send("GET / HTTP/1.1\r\n"); // held by the server until the rest comes
    std::vector<NativeSocket> sockets;
    // Exactly two sockets are expected: the listening one and the one accepted for the unfinished
    // request.
    ASSERT_TRUE(test::Eventually(
        [&] {
            sockets = SocketsOnPort(Port());
            return sockets.size() == 2;
        },
        5s))
        << sockets.size() << " sockets on the server's port";
    for (const NativeSocket socket : sockets)
        EXPECT_FALSE(Inherited(socket)) << "socket " << socket;
}

// Returns the error that Start throws. A start that succeeds throws logic_error naming the address
// instead, so the calling test fails.
HttpServerError StartFailure(const std::string& address, std::uint16_t port) {
    HttpServerOptions options;
    options.listenAddress = address;
    options.port = port;
    HttpServer server(options, [](const HttpRequest&, HttpResponse&) {});
    try {
        server.Start();
    } catch (const HttpServerError& error) {
        return error;
    }
    throw std::logic_error("started on " + address);
}

// The reason in the program's own words, the same on every platform (Wine
// has no text for Windows' socket errors), then the hint.
void ExpectCannotListen(const HttpServerError& error, const std::string& start, const std::string& reason,
                        const std::string& hint) {
    // The text must be exactly the start, the reason, a period and a space, and then the hint.
    EXPECT_EQ(std::string(error.what()), start + reason + ". " + hint);
}

TEST_F(HttpServerTest, ExplainsWhyItCannotListen) {
    StartServer();
    // The fixture's server already holds this port, so a second server on it fails with the
    // address in use.
    ExpectCannotListen(StartFailure("127.0.0.1", Port()), "Cannot listen on 127.0.0.1:" + std::to_string(Port()) + ": ",
                       "Address already in use",
                       "The port is in use by another program; choose another with --http-port N.");
    ExpectCannotListen(StartFailure("192.0.2.1", 8080), "Cannot listen on 192.0.2.1:8080: ",
                       "Cannot assign requested address",
                       "The address is not one of this computer's; choose another with --listen ADDR.");
    // A host name is refused before any socket is made, with a hint of its own and without a port.
    EXPECT_EQ(std::string(StartFailure("localhost", 8080).what()),
              "Cannot listen on \"localhost\": not an IP address; give one such as 127.0.0.1 or ::1.");
}

TEST(HttpServerError, NamesThePortOptionForAPrivilegedPortOnly) {
    const auto denied = std::make_error_code(std::errc::permission_denied);
    // Permission denied on a port below 1024 adds the hint about privilege and the option for
    // another port.
    EXPECT_EQ(std::string(HttpServerError::CannotListen("127.0.0.1", 80, denied).what()),
              "Cannot listen on 127.0.0.1:80: Permission denied. Ports below 1024 need root or "
              "CAP_NET_BIND_SERVICE; choose another with --http-port N.");
    // 1023 is still below 1024, and an IPv6 address is written in brackets before the port.
    EXPECT_EQ(std::string(HttpServerError::CannotListen("::", 1023, denied).what()),
              "Cannot listen on [::]:1023: Permission denied. Ports below 1024 need root or "
              "CAP_NET_BIND_SERVICE; choose another with --http-port N.");
    // At port 8080 a denial has no hint, since the port's number is not the cause.
    EXPECT_EQ(std::string(HttpServerError::CannotListen("::1", 8080, denied).what()),
              "Cannot listen on [::1]:8080: Permission denied.");
}

} // namespace
} // namespace qvm::web
