#include "LoadWeb.h"

#include "WebFolderPath.h"

#include <array>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

struct NameMapping {
    std::string_view asked;
    std::string_view served;
};

// Applied in order; only these whole texts are mapped.
constexpr std::array<NameMapping, 2> kNameMappings{{
    {"/", "/index.html"},
    {"/favicon.ico", "/images/favicon.ico"},
}};

struct ContentTypeRow {
    std::string_view nameText;
    std::string_view contentType;
};

// Each text is looked for anywhere in the name; tried in order, the last
// match wins (so a.html.png is text/html). Scripts need their own type: every
// answer forbids sniffing, and browsers then run no script typed as HTML.
constexpr std::array<ContentTypeRow, 5> kContentTypes{{
    {".js", "text/javascript"},
    {".ico", "image/x-icon"},
    {".png", "image/png"},
    {".css", "text/css"},
    {".html", "text/html"},
}};

constexpr std::string_view kNotFound = "404 Not Found";

} // namespace

LoadWeb::LoadWeb(std::filesystem::path webDir) : webDir_(std::move(webDir)) {}

void LoadWeb::operator()(HttpResponse& response, std::string& documentText) const {
    for (const NameMapping& mapping : kNameMappings) {
        if (documentText == mapping.asked)
            documentText = mapping.served;
    }

    const auto path = WebFolderPath(webDir_, documentText);
    OpenFile file = path ? OpenFile::ForReading(*path, webDir_) : OpenFile();
    if (file) {
        response.ContentLength = file.Size();
        response.ContentStream = std::move(file);
    } else {
        response.ResponseNo = 404;
        response.ContentType = "text/html";
        response.ContentText = std::string(kNotFound);
        documentText = "404.html";
    }

    for (const ContentTypeRow& row : kContentTypes) {
        if (documentText.find(row.nameText) != std::string::npos)
            response.ContentType = row.contentType;
    }
    response.CharSet = "utf-8";
}

} // namespace qvm::web
