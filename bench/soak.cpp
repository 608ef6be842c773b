// A soak run of qvm-configurator --headless against qvm-sim: the device
// goes silent, garbles replies, adds stray bytes and is unplugged in turn
// while a web client reads and writes; then the program's size, its end and
// the fate of every write are checked.
#include "SoakReport.h"
#include "SoakRun.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

namespace {

constexpr int kMostMinutes = 24 * 60;
constexpr int kDefaultMinutes = 10;

constexpr std::string_view kUsage = "Usage: qvm-soak [--minutes N]   (N: 1-1440, default 10)\n";

std::optional<int> Minutes(int argc, char** argv) {
    if (argc == 1)
        return kDefaultMinutes;
    if (argc != 3 || std::string_view(argv[1]) != "--minutes")
        return std::nullopt;
    char* end = nullptr;
    const long minutes = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || minutes < 1 || minutes > kMostMinutes)
        return std::nullopt;
    return static_cast<int>(minutes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << kUsage;
        return 0;
    }
    const std::optional<int> minutes = Minutes(argc, argv);
    if (!minutes) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        qvm::soak::SoakRun run(QVM_CONFIGURATOR_PATH, std::chrono::minutes(*minutes));
        const qvm::soak::SoakResult result = run.Run();
        const bool pass = qvm::soak::ReportSoak(result);
        if (pass)
            std::filesystem::remove_all(result.logDir);
        else
            std::cout << "the program's and the simulators' output: " << result.logDir.string() << '\n';
        return pass ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "qvm-soak: " << e.what() << '\n';
        return 1;
    }
}
