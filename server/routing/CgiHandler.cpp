/*
 * Dispatches a CGI request by exact, case-sensitive document match against a fixed table. Each
 * entry runs either a per-device answer or a program-wide one. A device answer first resolves the
 * device the request names through NamedDevice, so an unknown or malformed address becomes a
 * refusal before any endpoint runs. An answer is either text, sent as the body with its length, or
 * a Refusal, sent through SendRefusal. The handler keeps references to the roster, write queue and
 * link monitor, so these must outlive it. The session gate may be null.
 */
#include "CgiHandler.h"

#include "DeviceList.h"
#include "DeviceQuery.h"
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
const std::array<CgiHandler::Endpoint, 8> CgiHandler::kEndpoints{{
    {"/get_temp_hum.cgi", &CgiHandler::LiveReadings},
    {"/get_init_temp_data.cgi", &CgiHandler::SettingsReadout},
    {"/get_read_state.cgi", &CgiHandler::ReadState},
    {"/get_write_state.cgi", &CgiHandler::WriteState},
    {"/get_settings_snapshot.cgi", &CgiHandler::SettingsSnapshot},
    {"/get_devices.cgi", &CgiHandler::Devices},
    {"/password.cgi", &CgiHandler::Password},
    {"/setdata.cgi", &CgiHandler::Settings},
}};

CgiHandler::CgiHandler(DeviceRoster& roster, WriteQueue& writes, const LinkMonitor& link, std::string webPassword,
                       SessionGate* gate)
    : roster_(roster), writes_(writes), link_(link), webPassword_(std::move(webPassword)), gate_(gate) {}

// Program answers run without a device and may set response headers; device answers get the roster
// entry and no response at all.
EndpointAnswer CgiHandler::Run(const std::variant<DeviceAnswer, ProgramAnswer>& run, const CgiRequest& request,
                               HttpResponse& response) const {
    if (const ProgramAnswer* program = std::get_if<ProgramAnswer>(&run))
        return (this->*(*program))(request, response);
    // Resolving the device first means a bad slave= text is refused before the endpoint reads or
    // queues anything.
    std::variant<RosterDevice, Refusal> device = NamedDevice(roster_, request.slave);
    if (Refusal* refusal = std::get_if<Refusal>(&device))
        return std::move(*refusal);
    return (this->*std::get<DeviceAnswer>(run))(std::get<RosterDevice>(device), request);
}

void CgiHandler::operator()(HttpResponse& response, const std::string& documentText, const CgiRequest& request) const {
    for (const Endpoint& endpoint : kEndpoints) {
        if (documentText != endpoint.document)
            continue;
        EndpointAnswer answer = Run(endpoint.run, request, response);
        if (const Refusal* refusal = std::get_if<Refusal>(&answer)) {
            SendRefusal(response, *refusal);
            return;
        }
        // Only text answers reach here; the length is taken before the move empties the string.
        std::string& text = std::get<std::string>(answer);
        response.ContentLength = text.size();
        response.ContentText = std::move(text);
        return;
    }
    // Reached only when no entry matched, for example "/GET_TEMP_HUM.cgi", since the comparison is
    // case-sensitive.
    response.ResponseNo = 404;
    response.ContentType = "text/html";
    response.ContentText = "404 Not Found";
    response.ContentLength = response.ContentText->size();
}

EndpointAnswer CgiHandler::LiveReadings(const RosterDevice& device, const CgiRequest&) const {
    return GetTempHum(device.image->Snapshot());
}

EndpointAnswer CgiHandler::SettingsReadout(const RosterDevice& device, const CgiRequest&) const {
    return GetInitTempData(device.image->Snapshot());
}

EndpointAnswer CgiHandler::ReadState(const RosterDevice& device, const CgiRequest&) const {
    return GetReadState(device.image->SnapshotWithReads(), std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::WriteState(const RosterDevice& device, const CgiRequest&) const {
    return GetWriteState(device.image->SnapshotWithReads().writes, std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::SettingsSnapshot(const RosterDevice& device, const CgiRequest&) const {
    return GetSettingsSnapshot(device.image->SnapshotWithReads(), std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::Devices(const CgiRequest&, HttpResponse&) const {
    // Lists every roster device with the chosen one's address and the link state; any slave= in
    // the query is ignored.
    return GetDevices(roster_.Devices(), roster_.Chosen().slave, link_.State(), std::chrono::steady_clock::now());
}

EndpointAnswer CgiHandler::Password(const CgiRequest& request, HttpResponse& response) const {
    // Without a gate the plain match check is used, and no cookie or delay is set.
    if (!gate_)
        return PasswordAnswer(PasswordMatches(request.parameterText, webPassword_));
    // The gate is handed the exact comparison as a lambda, and its outcome's cookie and delay are
    // moved onto the response.
    SessionGate::PasswordOutcome outcome = gate_->CheckPassword(
        request.peerAddress, [&] { return PasswordIsExactly(request.parameterText, webPassword_); });
    response.SetCookie = std::move(outcome.setCookie);
    response.Delay = outcome.delay;
    return PasswordAnswer(outcome.right);
}

EndpointAnswer CgiHandler::Settings(const RosterDevice& device, const CgiRequest& request) const {
    // Writes go through the shared queue for the device the query named, else the chosen one.
    return SetData(request.parameterText, device, writes_);
}

} // namespace qvm::web
