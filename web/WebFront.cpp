/*
 * Wraps the request parser behind a guard built from the allowed hosts, so each request is checked
 * before any handler sees it.
 */
#include "WebFront.h"

#include <utility>

namespace qvm::web {

WebFront::WebFront(DeviceImage& image, WriteQueue& writes, WebFrontSettings settings)
    : guard_(std::move(settings.allowedHosts)),
      parser_(CgiHandler(image, writes, std::move(settings.webPassword)), LoadWeb(std::move(settings.webDir))) {}

void WebFront::Handle(const HttpRequest& request, HttpResponse& response) const {
    // A refusal is the whole answer.
    if (const auto refusal = guard_.Check(request)) {
        SendRefusal(response, *refusal);
        return;
    }
    parser_(request, response);
}

} // namespace qvm::web
