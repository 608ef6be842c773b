// Drives the whole request path with arbitrary bytes: the server's parsing
// and field filling, the safety checks, the routing, the static files and
// the four endpoints, on a decoded image with a small Web folder.
#include "DecodeRegisterMirror.h"
#include "RawRequest.h"
#include "WebFront.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qvm;

struct Fixture {
    Fixture() {
        fs::create_directories(webDir / "images");
        std::ofstream(webDir / "index.html") << "<html>index</html>";
        std::ofstream(webDir / "images" / "favicon.ico") << "ico";
        std::ofstream(root / "secret.txt") << "outside the Web folder";
        RegisterMirror mirror{};
        for (std::size_t i = 0; i < mirror.size(); ++i)
            mirror[i] = static_cast<std::uint8_t>(i * 7);
        image.Decode(mirror, GroupReads::AllRead(std::chrono::steady_clock::now()));
        image.Update([](DATA_QVM& d) {
            d.firmware = "\"2.10\"";
            d.model = "\"TH\\\"20\"";
        });
    }

    fs::path root = fs::temp_directory_path() / ("qvm-fuzz-" + std::to_string(::getpid()));
    fs::path webDir = root / "Web";
    DeviceRoster roster;
    DeviceImage& image = *roster.Chosen().image;
    WriteQueue writes;
    LinkMonitor link;
    web::HttpServerOptions options;
    web::WebFront front{roster, writes, link, {webDir, "vokem", {}}};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    const auto parsed = web::ParseRawRequest({reinterpret_cast<const char*>(data), size}, f.options);
    if (const auto* request = std::get_if<web::HttpRequest>(&parsed)) {
        web::HttpResponse response;
        try {
            f.front.Handle(*request, response);
        } catch (const std::exception&) {
            // The server answers these with 500; only a crash is a finding.
        }
        while (f.writes.Take()) {
        }
    }
    return 0;
}
