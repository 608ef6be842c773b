// The web front on a fixed device image and a device that answers, for load
// tests: prints its port, serves until SIGTERM or SIGINT. --dump DIR first
// writes the two readout documents and the metrics as files, so another
// server can send the very same bytes.
#include "DecodeRegisterMirror.h"
#include "HttpServer.h"
#include "RawRequest.h"
#include "WebFront.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace qvm;
namespace fs = std::filesystem;

// The document the web front answers for a GET of path.
std::string Document(const web::WebFront& front, const std::string& path) {
    const auto parsed = web::ParseRawRequest("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n", {});
    web::HttpResponse response;
    front.Handle(std::get<web::HttpRequest>(parsed), response);
    return response.ContentText.value_or("");
}

} // namespace

int main(int argc, char** argv) {
    DeviceImage image;
    RegisterMirror mirror{};
    for (const auto& [reg, value] : {std::pair{0, 235}, {10, 450}, {104, 1}, {1000, 1}, {1006, 'C'}, {1003, 'E'}}) {
        const int offset = *MirrorOffsetOf(reg, reg < 100 ? 4 : 3);
        mirror[offset] = static_cast<std::uint8_t>(value >> 8);
        mirror[offset + 1] = static_cast<std::uint8_t>(value);
    }
    image.Decode(mirror);
    image.Update([](DATA_QVM& d) {
        d.firmware = "\"2.10\"";
        d.model = "\"TH-20\"";
    });
    WriteQueue writes;
    LinkMonitor link;
    link.DeviceFound("/dev/ttyUSB0", 1);
    link.Record(TransactionOutcome::Ok);
    link.FullPollDecoded(std::chrono::system_clock::now());
    web::WebFront front(image, writes, link, {fs::current_path() / "Web", "vokem", {}});

    if (argc == 3 && std::string(argv[1]) == "--dump") {
        for (const char* doc : {"/get_temp_hum.cgi", "/get_init_temp_data.cgi", "/metrics"})
            std::ofstream(fs::path(argv[2]) / (doc + 1), std::ios::binary) << Document(front, doc);
    }

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // the server's threads inherit the mask

    web::HttpServerOptions options;
    options.port = 0;
    web::HttpServer server(options,
                           [&front](const web::HttpRequest& rq, web::HttpResponse& rs) { front.Handle(rq, rs); });
    server.Start();
    std::printf("%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server.Stop();
    return 0;
}
