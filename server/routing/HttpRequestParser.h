#pragma once

#include "CgiHandler.h"
#include "HttpExchange.h"
#include "LoadWeb.h"
#include "Metrics.h"

#include <array>
#include <string_view>

namespace qvm::web {

// Classifies every request: the program's own documents (/metrics, the
// settings model) first, GET only; then GET of a ".cgi" document goes to
// the CGI dispatcher, any other GET to the static files; POST reaches only
// the CGI dispatcher; anything else (HEAD) is a bad request.
class HttpRequestParser {
public:
    HttpRequestParser(CgiHandler cgiHandler, LoadWeb loadWeb, Metrics metrics);

    void operator()(const HttpRequest& request, HttpResponse& response) const;

private:
    void AnswerMetrics(HttpResponse& response) const { metrics_(response); }
    void AnswerSettingsModel(HttpResponse& response) const;

    // The program's own documents besides the CGI ones, answered before any
    // file of the pages' folder could be.
    struct OwnDocument {
        std::string_view document;
        void (HttpRequestParser::*answer)(HttpResponse&) const;
    };
    static const std::array<OwnDocument, 2> kOwnDocuments;

    CgiHandler cgiHandler_;
    LoadWeb loadWeb_;
    Metrics metrics_;
};

} // namespace qvm::web
