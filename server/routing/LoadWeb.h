#pragma once

#include "HttpExchange.h"

#include <filesystem>
#include <string>

namespace qvm::web {

// Serves static files from the Web folder.
class LoadWeb {
public:
    explicit LoadWeb(std::filesystem::path webDir);

    // Answers the file that documentText names ("/" is "/index.html",
    // "/favicon.ico" is "/images/favicon.ico"), typed by its name, or 404.
    // documentText is rewritten in place: mapped, and "404.html" when no file
    // is served.
    void operator()(HttpResponse& response, std::string& documentText) const;

private:
    std::filesystem::path webDir_;
};

} // namespace qvm::web
