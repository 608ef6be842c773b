/*
 * Fronts every web request: the host guard refuses first, then, only when sessions are required,
 * five settings documents need a session cookie, and whatever passes goes to the request parser
 * with its endpoints, metrics and static files.
 */
#include "WebFront.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

// What a session protects: every setting of the device, read or written,
// which of them are current and where their writes stand.
constexpr std::array<std::string_view, 5> kSessionDocuments{"/get_init_temp_data.cgi", "/get_read_state.cgi",
                                                            "/get_write_state.cgi", "/get_settings_snapshot.cgi",
                                                            "/setdata.cgi"};

const Refusal kNoSession{401, "401 Unauthorized: enter the web password on the page first"};

} // namespace

// Members are built in declaration order, so gate_ exists before parser_ receives its raw pointer;
// the handler and the metrics get null when no sessions are required.
WebFront::WebFront(DeviceRoster& roster, WriteQueue& writes, const LinkMonitor& link, WebFrontSettings settings)
    : guard_(std::move(settings.allowedHosts)),
      gate_(settings.sessionsRequired ? std::make_unique<SessionGate>() : nullptr),
      parser_(CgiHandler(roster, writes, link, std::move(settings.webPassword), gate_.get()),
              LoadWeb(std::move(settings.webDir)), Metrics(roster, link, writes, gate_.get())) {}

void WebFront::Handle(const HttpRequest& request, HttpResponse& response) const {
    if (const auto refusal = guard_.Check(request)) {
        SendRefusal(response, *refusal);
        return;
    }
    // The document must equal one of the five exactly; every other document passes without a
    // session.
    if (gate_ && std::find(kSessionDocuments.begin(), kSessionDocuments.end(), request.Document) !=
                     kSessionDocuments.end() && !gate_->HasSession(request.Cookie)) {
        SendRefusal(response, kNoSession);
        return;
    }
    parser_(request, response);
}

std::optional<std::string> WebFront::AttackReport() const {
    return gate_ ? gate_->AttackReport() : std::nullopt;
}

} // namespace qvm::web
