/*
 * Exercises the web front end in-process: a WebFrontServer serves a temporary Web folder that
 * TempWebFolder builds afresh for each test and removes at its end. Requests are sent through the
 * server's Get, PostForm, Send and SendRaw, and the answers are checked for status, headers and
 * body. The tests cover which targets reach the program's endpoints and which reach files, that no
 * path or link leads out of the Web folder, and which Host, Origin and Sec-Fetch-Site values are
 * answered. LoadWeb is also called directly with documents no request line can carry, and the
 * choice of Web folder is checked through ResolveWebDir and DefaultWebDir.
 */
#include "LoadWeb.h"
#include "WebDir.h"
#include "WebFrontServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace qvm::web {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndex = "<html>index</html>";
// Its length is given because it begins with NUL bytes, at which a view built from the bare
// literal would stop.
constexpr std::string_view kIcon{"\0\0\1\0ico", 7};
constexpr std::string_view kNotFound = "404 Not Found";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
// The metrics document's own content type, versioned, unlike the pages' types.
constexpr std::string_view kMetrics = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::string_view kGetOnly = "405 Method Not Allowed: this document answers GET only";

// A fresh folder holding a Web folder with a few pages, and beside it files
// that must never be served.
class TempWebFolder {
public:
    // The pid and a counter keep folders of parallel runs and of tests in one run apart;
    // remove_all clears what an earlier run with the same pid left.
    TempWebFolder() {
        static int made = 0;
        root = fs::temp_directory_path() / ("qvm-web-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        fs::remove_all(root);
        web = root / "Web";
        Write("Web/index.html", kIndex);
        Write("Web/images/favicon.ico", kIcon);
        Write("Web/style.css", "body{}");
        Write("Web/css/site.css", "p{}");
        Write("Web/a.html.png", "both");
        Write("Web/app.js", "let a;");
        Write("Web/app.js.html", "page");
        Write("Web/x.CSS", "upper");
        Write("Web/X.CGI", "a file");
        // A name of 198 letters: "/" and these fill the 199 characters a request is cut to, so a
        // request for it with ".html" added is cut back to this file.
        Write("Web/" + std::string(198, 'a'), "cut name");
        Write("secret.html", "secret");
        Write("Web2/x.html", "next door");
        // Where links can be made: a folder link out of the Web folder, and
        // one that stays inside it.
        std::error_code noLinks;
        // An error code instead of a throw, so a platform that cannot make folder links still runs
        // the rest; the folder-link test skips then.
        fs::create_directory_symlink(fs::path("..") / "Web2", web / "elsewhere", noLinks);
        fs::create_directory_symlink("css", web / "css2", noLinks);
#ifndef _WIN32
        // These throw on failure: links and FIFOs are expected on POSIX.
        fs::create_symlink("../secret.html", web / "outside.html");
        fs::create_symlink("index.html", web / "inside.html");
        ::mkfifo((web / "pipe.html").c_str(), 0600);
#endif
    }
    ~TempWebFolder() { fs::remove_all(root); }

    // Binary, so kIcon's bytes land unchanged on every platform.
    void Write(const fs::path& relative, std::string_view bytes) const {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }

    fs::path root;
    fs::path web;
};

class WebFrontTest : public ::testing::Test {
protected:
    // The expected metrics from the same server state, given as one device at address 1.
    std::string Metrics() const {
        const ImageSnapshot device = server.image.SnapshotWithReads();
        return MetricsDocument({{{1, device.image, device.reads, {}}},
                                server.link.State(),
                                server.writes.Counts(),
                                std::chrono::steady_clock::now(),
                                {}});
    }

    TempWebFolder folder;
    // "vokem" is the password the password.cgi requests send; the list holds the host names
    // answered besides loopback.
    WebFrontServer server{WebFrontSettings{folder.web, "vokem", {"qvm.lan", "192.168.1.5", "fe80::1"}}};
};

// ---- Routing and static files ----

struct RouteCase {
    const char* method;
    std::string target;
    int status;
    std::string contentType;
    std::string body;
};

// Types follow the last extension in lower case only; others, such as ".png" after ".html" or
// ".CSS", are served as HTML. An unknown ".cgi" answers 404 as text/html without a charset, unlike
// a missing file.
TEST_F(WebFrontTest, RoutesEveryDocumentAndTypesStaticFilesByName) {
    const RouteCase cases[] = {
        {"GET", "/", 200, std::string(kHtml), std::string(kIndex)},
        {"GET", "/index.html?x=1", 200, std::string(kHtml), std::string(kIndex)},
        {"GET", "/favicon.ico", 200, "image/x-icon; charset=utf-8", std::string(kIcon)},
        {"GET", "/images/favicon.ico", 200, "image/x-icon; charset=utf-8", std::string(kIcon)},
        {"GET", "/style.css", 200, "text/css; charset=utf-8", "body{}"},
        {"GET", "/css/site.css", 200, "text/css; charset=utf-8", "p{}"},
        {"GET", "/css/", 404, std::string(kHtml), std::string(kNotFound)},
        {"GET", "/css", 404, std::string(kHtml), std::string(kNotFound)},
        {"GET", "/missing.png", 404, std::string(kHtml), std::string(kNotFound)},
        {"GET", "/app.js", 200, "text/javascript; charset=utf-8", "let a;"},
        {"GET", "/app.js.html", 200, std::string(kHtml), "page"},
        {"GET", "/a.html.png", 200, std::string(kHtml), "both"},
        {"GET", "/x.CSS", 200, std::string(kHtml), "upper"},
        // Only lower-case ".cgi" goes to the endpoints.
        {"GET", "/X.CGI", 200, std::string(kHtml), "a file"},
        {"GET", "/x.cgi", 404, "text/html", std::string(kNotFound)},
        {"GET", "/password.cgi/", 404, "text/html", std::string(kNotFound)},
        {"GET", "/Setdata.cgi", 404, "text/html", std::string(kNotFound)},
        {"GET", "/get_temp_hum.cgi/", 404, "text/html", std::string(kNotFound)},
        {"POST", "/x.cgi", 404, "text/html", std::string(kNotFound)},
        {"GET", "/password.cgi?psw:vokem", 200, std::string(kHtml), R"({"pswAnswer":"yes"})"},
        {"GET", "/" + std::string(198, 'a') + ".html", 200, std::string(kHtml), "cut name"},
        // The program's own document, before the file lookup.
        {"GET", "/metrics", 200, std::string(kMetrics), Metrics()},
        {"GET", "/metrics?x=1", 200, std::string(kMetrics), Metrics()},
        {"POST", "/metrics", 405, "text/plain; charset=utf-8", std::string(kGetOnly)},
        {"GET", "/metrics/", 404, std::string(kHtml), std::string(kNotFound)},
        {"GET", "/Metrics", 404, std::string(kHtml), std::string(kNotFound)},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const test::HttpAnswer answer = server.Send(c.method, c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.Header("Content-Type"), c.contentType);
        EXPECT_EQ(answer.body, c.body);
        // Every answer carries the same Server header.
        EXPECT_EQ(answer.Header("Server"), "WebServerZantor");
    }
}

// A POST to a page is answered 200, but not with the page's bytes.
TEST_F(WebFrontTest, PostServesNoFile) {
    for (const char* target : {"/index.html", "/"}) {
        SCOPED_TRACE(target);
        const test::HttpAnswer answer = server.PostForm(target, "a=1");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.find(kIndex), std::string::npos);
    }
}

TEST_F(WebFrontTest, HeadIsABadRequestWithoutCharset) {
    const test::HttpAnswer answer = server.Send("HEAD", "/");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html");
    // 15 is the length of "400 Bad Request", the body a HEAD answer leaves out.
    EXPECT_EQ(answer.Header("Content-Length"), "15"); // "400 Bad Request", not sent for HEAD
}

TEST_F(WebFrontTest, MetricsAnswerOnlyGetAndNameIt) {
    for (const char* method : {"POST", "HEAD"}) {
        SCOPED_TRACE(method);
        const test::HttpAnswer answer = server.Send(method, "/metrics");
        EXPECT_EQ(answer.status, 405);
        EXPECT_EQ(answer.Header("Allow"), "GET");
    }
    // A refused method must not count as an accepted write.
    EXPECT_EQ(server.writes.Counts().accepted, 0u);
}

TEST_F(WebFrontTest, LowerCaseMethodIsServedAsGet) {
    // Sent raw because the method's spelling is the point.
    const test::HttpAnswer answer = server.SendRaw("get / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, kIndex);
}

// The offset the latest write taken asks for; 0 when none was taken. The
// image keeps the device's value.
std::int32_t OffsetAsked(const WebFrontServer& server) {
    // Reads the write state kept in the image, not the queue of writes for the bus.
    const WriteStates writes = server.image.SnapshotWithReads().writes;
    const auto found = writes.All().find("offset");
    return found == writes.All().end() ? 0 : found->second.value;
}

TEST_F(WebFrontTest, GetQueryAndFormBodyReachTheWriteEndpointAlike) {
    EXPECT_EQ(server.Get("/setdata.cgi?offset:5").status, 200);
    EXPECT_EQ(OffsetAsked(server), 5);
    EXPECT_EQ(server.PostForm("/setdata.cgi", "offset:6").status, 200);
    EXPECT_EQ(OffsetAsked(server), 6);

    // Only a form body is read as parameters; the offset stays at 6 from the POST before.
    const test::HttpAnswer plain = server.Send("POST", "/setdata.cgi", {{"Content-Type", "text/plain"}}, "offset:7");
    EXPECT_EQ(plain.status, 200) << "a body of another type arrives as an empty parameter text";
    EXPECT_EQ(OffsetAsked(server), 6);

    // 5 and 6 were both asked, but only 6 is taken and then nothing: a newer write replaces one
    // not yet taken.
    EXPECT_EQ(server.writes.Take()->WriteValue, 6);
    EXPECT_FALSE(server.writes.Take());
}

TEST_F(WebFrontTest, LongQueryReachesTheEndpointCut) {
    // "offset:" and 192 digits fill the 199 characters; a last "x" is cut off.
    const std::string digits = std::string(191, '0') + "5";
    // "offset:" (7) and 192 digits fill 199 characters, so the "x" is cut off and the value is 5.
    EXPECT_EQ(server.Get("/setdata.cgi?offset:" + digits + "x").status, 200);
    EXPECT_EQ(OffsetAsked(server), 5);
    // One digit fewer leaves room for the "x": 7 + 191 + 1 = 199, so the text reaches the endpoint
    // whole and is refused as no integer.
    EXPECT_EQ(server.Get("/setdata.cgi?offset:" + digits.substr(1) + "x").body,
              "'" + digits.substr(1) + "x' is not a valid integer value");
}

// ---- Nothing outside the Web folder ----

TEST_F(WebFrontTest, NoPathLeadsOutOfTheWebFolder) {
    // Plain, backslashed and percent-encoded "..", upper- and lower-case; "/css/../index.html" is
    // refused although it stays inside, and two links lead out.
    for (const char* target : {
             "/../secret.html",
             "/css/../../secret.html",
             "/..\\secret.html",
             "/css\\..\\..\\secret.html",
             "/css/../index.html",
             "/..",
             "/%2e%2e/secret.html",
             "/%2E%2E%5Csecret.html",
             "/css/%2e%2e/%2e%2e/secret.html",
             "/..%2fsecret.html",
             "/../Web2/x.html",
             "/outside.html",
             "/elsewhere/x.html",
         }) {
        SCOPED_TRACE(target);
        const test::HttpAnswer answer = server.Get(target);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.Header("Content-Type"), kHtml);
        EXPECT_EQ(answer.body, kNotFound);
    }
    EXPECT_EQ(server.Get("/a..b").status, 404) << "only a whole \"..\" segment is refused, this one is just missing";
}

// A link on the way is followed as long as the file it leads to lies in the
// Web folder: where the file really is decides, on every platform.
TEST_F(WebFrontTest, ServesThroughAFolderLinkThatStaysInside) {
    // The folder link may not have been made; see TempWebFolder.
    if (!fs::is_symlink(folder.web / "css2"))
        GTEST_SKIP() << "no folder links here";
    EXPECT_EQ(server.Get("/css2/site.css").body, "p{}");
    EXPECT_EQ(server.Get("/elsewhere/x.html").status, 404);
}

// A Web folder below C:\Users\José: the path is composed in the platform's
// own characters, and a document names its file in UTF-8.
TEST(WebStaticFiles, ServesAWebFolderWhoseNameIsNotAscii) {
    // A u8 literal, so the accented name is composed in the platform's own characters.
    fs::path root = fs::temp_directory_path() / u8"qvm-José-";
    root += std::to_string(::getpid());
    const fs::path web = root / "Web";
    fs::create_directories(web);
    std::ofstream(web / "index.html", std::ios::binary) << kIndex;
    std::ofstream(web / u8"café.html", std::ios::binary) << "crème";
    {
        WebFrontServer server(WebFrontSettings{web, "vokem", {}});
        EXPECT_EQ(server.Get("/").body, kIndex);
        // %C3%A9 is é in UTF-8; the single byte %E9 is not valid UTF-8 and names no file.
        EXPECT_EQ(server.Get("/caf%C3%A9.html").body, "crème");
        EXPECT_EQ(server.Get("/caf%E9.html").status, 404) << "a name not in UTF-8 is no file";
    }
    fs::remove_all(root);
}

TEST_F(WebFrontTest, ServesNoFolder) {
    const test::HttpAnswer answer = server.Get("/css");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, kNotFound);
}

TEST_F(WebFrontTest, ServesNoLinkOrPipe) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and it has no FIFOs";
#endif
    // inside.html links to a file inside the folder, yet a link as the final name is refused,
    // while a folder link on the way is followed.
    for (const char* target : {"/inside.html", "/pipe.html"}) {
        SCOPED_TRACE(target);
        const test::HttpAnswer answer = server.Get(target); // a FIFO without a writer never answers if opened so
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, kNotFound);
    }
}

// What no HTTP request line can carry: checked at the handler.
TEST(WebStaticFiles, RefusesDocumentsNoFileNameCanHave) {
    TempWebFolder folder;
    const LoadWeb loadWeb(folder.web);
    for (const std::string& document :
         {std::string("/index.html\0.png", 16), std::string("2/x.html"), std::string("index.html"), std::string("")}) {
        SCOPED_TRACE(document);
        std::string documentText = document;
        HttpResponse response;
        loadWeb(response, documentText);
        EXPECT_EQ(response.ResponseNo, 404);
        EXPECT_EQ(response.ContentType, "text/html");
        EXPECT_EQ(response.CharSet, "utf-8");
        EXPECT_EQ(response.ContentText, kNotFound);
        // The handler rewrites the document it was given to "404.html".
        EXPECT_EQ(documentText, "404.html");
    }
}

// A folder path of exactly length characters below root.
fs::path DeepFolder(const fs::path& root, std::size_t length) {
    std::string path = root.string();
    while (path.size() < length) {
        // Each step adds "/" and up to 200 letters, sized to land on length: from a 40-character
        // root, 500 takes segments of 200, 200 and 57.
        const std::size_t segment = std::min<std::size_t>(200, length - path.size() - 1);
        path += "/" + std::string(segment == 0 ? 1 : segment, 'd');
    }
    fs::create_directories(path);
    return path;
}

TEST(WebStaticFiles, ComposedPathOver511CharactersIsNotServed) {
#ifdef _WIN32
    GTEST_SKIP() << "the C++ library cannot remove a folder over MAX_PATH (260 characters) there";
#endif
    TempWebFolder folder;
    for (const std::size_t folderLength : {500u, 501u}) {
        const fs::path webDir = DeepFolder(folder.root / std::to_string(folderLength), folderLength);
        ASSERT_EQ(webDir.string().size(), folderLength);
        std::ofstream(webDir / "index.html") << kIndex;

        // "/index.html" adds 11 characters: 500 gives 511, still served, 501 gives 512, refused.
        std::string documentText = "/"; // 511 or 512 characters once composed with "/index.html"
        HttpResponse response;
        const LoadWeb loadWeb(webDir);
        loadWeb(response, documentText);
        EXPECT_EQ(response.ResponseNo, folderLength == 500 ? 200 : 404) << folderLength;
    }
}

// ---- Who may ask ----

TEST_F(WebFrontTest, AnswersOnlyLoopbackAndListedHostNames) {
    // Any 127.x address, case and a trailing dot ignored; IPv6 needs brackets; a mapped loopback
    // is accepted, a mapped listed address is not; a port must be numeric.
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"localhost", 200},
        {"localhost:8080", 200},
        {"LocalHost.", 200},
        {"127.0.0.1", 200},
        {"127.0.0.2", 200},
        {"127.255.255.254:80", 200},
        {"[::1]:80", 200},
        {"[::1]", 200},
        {"[::ffff:127.0.0.1]", 200},
        {"[::ffff:192.168.1.6]", 403},
        {"[::ffff:192.168.1.5]", 403},
        {"qvm.lan", 200},
        {"QVM.LAN:80", 200},
        {"192.168.1.5:8080", 200},
        {"[fe80::1]:80", 200},
        {"evil.example", 403},
        {"evil.example:80", 403},
        {"localhost.evil.example", 403},
        {"127.0.0.1.evil.example", 403},
        {"192.168.1.6", 403},
        {"128.0.0.1", 403},
        {"::1", 403},
        {"[::1", 403},
        {"[localhost]", 403},
        {"localhost:http", 403},
        {"", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Host: " + c.host);
        const test::HttpAnswer answer = server.Get("/", {{"Host", c.host}});
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(answer.Header("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_TRUE(answer.body.starts_with("403 Forbidden: ")) << answer.body;
        }
    }
    EXPECT_EQ(server.SendRaw("GET / HTTP/1.1\r\n\r\n").status, 403) << "no Host at all";
    // An absolute-form target is judged by its own authority, not only by Host.
    EXPECT_EQ(server.Get("http://evil.example/").status, 403) << "the absolute form's authority is the host";
    EXPECT_EQ(server.Get("/setdata.cgi?offset:5", {{"Host", "evil.example"}}).status, 403);
    // The refused write never reached the image.
    EXPECT_EQ(OffsetAsked(server), 0);
}

// The write and password endpoints answer only their own pages: Sec-Fetch-Site must be same-origin
// or none in any case, and an Origin must match scheme, host and port; readouts and pages ignore
// both headers.
TEST_F(WebFrontTest, WriteAndPasswordAnswerOnlyTheServersOwnPages) {
    const struct {
        const char* what;
        std::string target;
        Headers headers;
        int status;
    } cases[] = {
        {"cross-site fetch", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"same-site fetch from another port",
         "/setdata.cgi?offset:1",
         {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:8080"}},
         403},
        {"foreign origin", "/setdata.cgi?offset:1", {{"Origin", "http://evil.example"}}, 403},
        {"opaque origin", "/setdata.cgi?offset:1", {{"Origin", "null"}}, 403},
        {"other port", "/setdata.cgi?offset:1", {{"Origin", "http://127.0.0.1:8080"}}, 403},
        {"https origin", "/setdata.cgi?offset:1", {{"Origin", "https://127.0.0.1"}}, 403},
        {"same-site fetch alone", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"cross-site in capitals", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "CROSS-SITE"}}, 403},
        {"a fetch site no browser sends", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "same-origin-ish"}}, 403},
        {"password, same-site", "/password.cgi?psw:vokem", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"password, cross-site", "/password.cgi?psw:vokem", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"password, foreign origin", "/password.cgi?psw:vokem", {{"Origin", "http://evil.example"}}, 403},
        {"own origin", "/setdata.cgi?offset:1", {{"Origin", "http://127.0.0.1"}}, 200},
        {"own origin on a port",
         "/setdata.cgi?offset:1",
         {{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080"}},
         200},
        {"same-origin fetch", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"typed by the user", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "none"}}, 200},
        {"own fetch sites in any case",
         "/setdata.cgi?offset:1",
         {{"Sec-Fetch-Site", "Same-Origin"}, {"Origin", "HTTP://127.0.0.1"}},
         200},
        {"typed, in capitals", "/setdata.cgi?offset:1", {{"Sec-Fetch-Site", "NONE"}}, 200},
        {"no fetch headers", "/setdata.cgi?offset:1", {}, 200},
        {"password, own page", "/password.cgi?psw:vokem", {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"live readings", "/get_temp_hum.cgi", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}}, 200},
        {"settings readout", "/get_init_temp_data.cgi", {{"Origin", "http://evil.example"}}, 200},
        {"static page", "/", {{"Sec-Fetch-Site", "cross-site"}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the queue so the check below sees only this request's write.
        while (server.writes.Take()) {
        }
        const test::HttpAnswer answer = server.Get(c.target, c.headers);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 403) {
            EXPECT_TRUE(answer.body.starts_with("403 Forbidden: ")) << answer.body;
            EXPECT_FALSE(server.writes.WriteRequest());
        }
    }
    EXPECT_EQ(server.PostForm("/setdata.cgi", "offset:2", {{"Origin", "http://evil.example"}}).status, 403);
    EXPECT_EQ(server.PostForm("/setdata.cgi", "offset:2", {{"Origin", "http://127.0.0.1"}}).status, 200);
    EXPECT_EQ(OffsetAsked(server), 2);
}

TEST(WebDir, NamedFolderWinsAndIsMadeAbsolute) {
    const fs::path named = fs::temp_directory_path() / "pages"; // absolute on either platform
    // An absolute folder is kept; a relative one is joined to the current folder, whatever the
    // executable's path.
    EXPECT_EQ(ResolveWebDir(named, "/opt/qvm/bin/qvm-configurator"), named);
    EXPECT_EQ(ResolveWebDir(fs::path("pages"), "/opt/qvm/bin/qvm-configurator"), fs::current_path() / "pages");
}

TEST(WebDir, WebFolderBesideTheExecutableIsFound) {
    const TempWebFolder folder;
    // The executable need not exist; the Web folder beside its path is found.
    EXPECT_EQ(ResolveWebDir(std::nullopt, folder.root / "qvm-configurator"), folder.web);
}

TEST(WebDir, InstalledFolderIsBelowTheDataFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the pages beside the executable; it has no installed data folder";
#endif
    const auto installed = InstalledWebDir();
    EXPECT_TRUE(installed.is_absolute()) << installed;
    EXPECT_EQ(installed.parent_path().filename(), "qvm-configurator");
    EXPECT_EQ(installed.filename(), "Web");
}

struct DefaultWebDirCase {
    const char* name;
    bool besideExists;
    bool installedExists;
    const char* expected;
};

void PrintTo(const DefaultWebDirCase& c, std::ostream* out) { *out << c.name; }

class DefaultWebDirTest : public ::testing::TestWithParam<DefaultWebDirCase> {};

TEST_P(DefaultWebDirTest, PrefersTheFolderBesideTheExecutable) {
    const auto& c = GetParam();
    // A stub: only the folder beside the executable and the installed one can exist, as each case
    // says.
    const auto isFolder = [&c](const fs::path& folder) {
        return folder == "/usr/bin/Web" ? c.besideExists : folder == "/usr/share/q/Web" && c.installedExists;
    };
    EXPECT_EQ(DefaultWebDir("/usr/bin/qvm-configurator", "/usr/share/q/Web", isFolder), fs::path(c.expected));
}

// With neither folder present the one beside the executable is still named.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultWebDirTest,
                         ::testing::Values(DefaultWebDirCase{"Both", true, true, "/usr/bin/Web"},
                                           DefaultWebDirCase{"OnlyBeside", true, false, "/usr/bin/Web"},
                                           DefaultWebDirCase{"OnlyInstalled", false, true, "/usr/share/q/Web"},
                                           DefaultWebDirCase{"Neither", false, false, "/usr/bin/Web"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qvm::web
