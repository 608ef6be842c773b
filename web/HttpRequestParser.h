#pragma once

#include "CgiHandler.h"
#include "HttpExchange.h"
#include "LoadWeb.h"

namespace qvm::web {

// Classifies every request: GET of a ".cgi" document goes to the CGI
// dispatcher, any other GET to the static files; POST reaches only the CGI
// dispatcher; anything else (HEAD) is a bad request.
class HttpRequestParser {
public:
    HttpRequestParser(CgiHandler cgiHandler, LoadWeb loadWeb);

    void operator()(const HttpRequest& request, HttpResponse& response) const;

private:
    CgiHandler cgiHandler_;
    LoadWeb loadWeb_;
};

} // namespace qvm::web
