#include "CgiHandler.h"

#include "LiveReadings.h"
#include "PasswordCheck.h"
#include "ReadStateReadout.h"
#include "SettingsReadout.h"
#include "SettingsWrite.h"
#include "WriteStateReadout.h"

#include <chrono>
#include <utility>

namespace qvm::web {

// Compared in this order.
const std::array<CgiHandler::Endpoint, 7> CgiHandler::kEndpoints{{
    {"/get_temp_hum.cgi", &CgiHandler::LiveReadings},
    {"/get_init_temp_data.cgi", &CgiHandler::SettingsReadout},
    {"/get_read_state.cgi", &CgiHandler::ReadState},
    {"/get_write_state.cgi", &CgiHandler::WriteState},
    {"/get_settings_snapshot.cgi", &CgiHandler::SettingsSnapshot},
    {"/password.cgi", &CgiHandler::Password},
    {"/setdata.cgi", &CgiHandler::Settings},
}};

CgiHandler::CgiHandler(DeviceRoster& roster, WriteQueue& writes, std::string webPassword, SessionGate* gate)
    : roster_(roster), writes_(writes), webPassword_(std::move(webPassword)), gate_(gate) {}

void CgiHandler::operator()(HttpResponse& response, const std::string& documentText, const CgiRequest& request) const {
    for (const Endpoint& endpoint : kEndpoints) {
        if (documentText != endpoint.document)
            continue;
        EndpointAnswer answer = (this->*endpoint.run)(request, response);
        if (const Refusal* refusal = std::get_if<Refusal>(&answer)) {
            SendRefusal(response, *refusal);
            return;
        }
        std::string& text = std::get<std::string>(answer);
        response.ContentLength = text.size();
        response.ContentText = std::move(text);
        return;
    }
    response.ResponseNo = 404;
    response.ContentType = "text/html";
    response.ContentText = "404 Not Found";
    response.ContentLength = response.ContentText->size();
}

EndpointAnswer CgiHandler::LiveReadings(const CgiRequest&, HttpResponse&) const {
    return GetTempHum(roster_.Chosen().image->Snapshot());
}

EndpointAnswer CgiHandler::SettingsReadout(const CgiRequest&, HttpResponse&) const {
    return GetInitTempData(roster_.Chosen().image->Snapshot());
}

EndpointAnswer CgiHandler::ReadState(const CgiRequest&, HttpResponse&) const {
    return GetReadState(roster_.Chosen().image->SnapshotWithReads(), std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::WriteState(const CgiRequest&, HttpResponse&) const {
    return GetWriteState(roster_.Chosen().image->SnapshotWithReads().writes, std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::SettingsSnapshot(const CgiRequest&, HttpResponse&) const {
    return GetSettingsSnapshot(roster_.Chosen().image->SnapshotWithReads(), std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::Password(const CgiRequest& request, HttpResponse& response) const {
    if (!gate_)
        return PasswordAnswer(PasswordMatches(request.parameterText, webPassword_));
    SessionGate::PasswordOutcome outcome = gate_->CheckPassword(
        request.peerAddress, [&] { return PasswordIsExactly(request.parameterText, webPassword_); });
    response.SetCookie = std::move(outcome.setCookie);
    response.Delay = outcome.delay;
    return PasswordAnswer(outcome.right);
}

EndpointAnswer CgiHandler::Settings(const CgiRequest& request, HttpResponse&) const {
    return SetData(request.parameterText, roster_.Chosen(), writes_);
}

} // namespace qvm::web
