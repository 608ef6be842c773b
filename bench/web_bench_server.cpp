// The web front on a fixed device image and a device that answers, for load
// tests: prints its port, serves until SIGTERM or SIGINT. --dump DIR first
// writes the two readout documents and the metrics as files, so another
// server can send the very same bytes.
#include "AnsweringDevice.h"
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
    AnsweringDevice device;
    web::WebFront front(device.device.roster, device.writes, device.link, {fs::current_path() / "pages", "vokem", {}});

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
