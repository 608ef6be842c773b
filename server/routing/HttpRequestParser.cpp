#include "HttpRequestParser.h"

#include "DeviceQuery.h"
#include "SettingsModelDocument.h"

#include <string>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

// Document and parameter texts hold at most this many characters; the rest
// of a longer text is dropped.
constexpr std::size_t kTextLimit = 199;

std::string Cut(std::string_view text) { return std::string(text.substr(0, kTextLimit)); }

bool NamesCgi(const std::string& documentText) { return documentText.find(".cgi") != std::string::npos; }

const Refusal kGetOnly{405, "405 Method Not Allowed: this document answers GET only"};

} // namespace

const std::array<HttpRequestParser::OwnDocument, 2> HttpRequestParser::kOwnDocuments{{
    {"/metrics", &HttpRequestParser::AnswerMetrics},
    {"/settings-model.json", &HttpRequestParser::AnswerSettingsModel},
}};

void HttpRequestParser::AnswerSettingsModel(HttpResponse& response) const {
    const std::string& document = SettingsModelDocument();
    response.ContentType = "application/json";
    response.CharSet = "utf-8";
    response.ContentLength = document.size();
    response.ContentText = document;
}

HttpRequestParser::HttpRequestParser(CgiHandler cgiHandler, LoadWeb loadWeb, Metrics metrics)
    : cgiHandler_(std::move(cgiHandler)), loadWeb_(std::move(loadWeb)), metrics_(std::move(metrics)) {}

void HttpRequestParser::operator()(const HttpRequest& request, HttpResponse& response) const {
    std::string documentText = Cut(request.Document);
    for (const OwnDocument& own : kOwnDocuments) {
        if (documentText != own.document)
            continue;
        if (request.Command == "GET") {
            (this->*own.answer)(response);
        } else {
            SendRefusal(response, kGetOnly);
            response.Allow = "GET";
        }
        return;
    }
    // The query names the device; a GET's parameter text is the rest of it.
    const DeviceQuery query = SplitDeviceQuery(request.UnparsedParams);
    if (request.Command == "GET") {
        const std::string parameterText = Cut(query.rest);
        if (NamesCgi(documentText))
            cgiHandler_(response, documentText, {parameterText, request.PeerAddress, query.slave});
        else
            loadWeb_(response, documentText);
    } else if (request.Command == "POST") {
        // A POST is never answered with a file: without ".cgi" the response
        // stays untouched.
        if (NamesCgi(documentText))
            cgiHandler_(response, documentText, {Cut(request.FormParams), request.PeerAddress, query.slave});
    } else {
        response.ResponseNo = 400;
        response.ContentType = "text/html";
        response.ContentText = "400 Bad Request";
    }
}

} // namespace qvm::web
