/*
 * Writes a refusal's status and reason as a UTF-8 plain-text body with its length.
 */
#include "Refusal.h"

namespace qvm::web {

void SendRefusal(HttpResponse& response, const Refusal& refusal) {
    response.ResponseNo = refusal.status;
    response.ContentType = "text/plain";
    response.CharSet = "utf-8";
    response.ContentText = refusal.reason;
    response.ContentLength = refusal.reason.size();
}

} // namespace qvm::web
