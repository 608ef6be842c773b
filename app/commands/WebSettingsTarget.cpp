/*
 * Reaches a device's settings through a running configurator's web documents instead of a serial
 * port. OpenWebSettingsTarget builds the target and calls OpenSession. When the snapshot answers
 * 401, OpenSession posts the password, and the cookie it gets goes with every later call. Read and
 * Write then fetch documents through Call, which retries a failed connection once. Every call,
 * retry and pause is cut short by one deadline: it is set from the command's time at construction
 * and grows by the per-write time in Write. Read polls the snapshot and live documents until
 * something is read. Write sends each change, then polls the snapshot's write states until each
 * change is confirmed, fails or runs out of time.
 */
#include "WebSettingsTarget.h"

#include "PrintableText.h"
#include "SettingValue.h"
#include "SettingsWrite.h"
#include "WebAddress.h"
#include "WebExchange.h"
#include "WorkerTiming.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace json = boost::json;

// The most one exchange may take; CallTimeout lowers it to whatever is left of the command's time.
constexpr auto kCallTimeout = 4s;
// The program closes a connection unanswered while it serves five others.
constexpr auto kRetryPause = 150ms;
// A full write queue clears as the device takes the writes.
constexpr int kBusyTries = 5;
// Paused after each 503 answer to a write. With kBusyTries at 5 that is up to four pauses, about 4
// s, before "busy" is reported, unless the deadline cuts them short.
constexpr auto kBusyPause = 1s;
// The gap between snapshots in Follow while a write is still on its way.
constexpr auto kStatePause = 250ms;
// The gap between snapshots in Read while the configurator has read no setting yet.
constexpr auto kReadoutPause = 500ms;
// A configurator just started has read nothing yet.
constexpr auto kFirstReadWait = 5s;

// Both go through OfDevice, so the device query is appended to them. The snapshot carries the
// settings, their read state and the write states; the live document carries the readings that
// ReadLive takes.
constexpr std::string_view kSnapshot = "/get_settings_snapshot.cgi";
constexpr std::string_view kLive = "/get_temp_hum.cgi";

class WebSettingsTarget : public SettingsTarget {
public:
    // The url is kept only in printable form, for messages. The deadline starts counting here, so
    // the command's time includes the session. A slave of 5 gives the query "?slave=5"; no slave
    // gives an empty query, and the documents then answer for the device the configurator shows.
    WebSettingsTarget(std::string url, WebAddress address, std::string password, WebCommandTime time,
                      std::optional<int> slave)
        : url_(PrintableText(url)), address_(std::move(address)), password_(std::move(password)), time_(time),
          deadline_(Clock::now() + time.command),
          deviceQuery_(slave ? "?slave=" + std::to_string(*slave) : std::string()) {}

    void OpenSession() {
        // Any answer other than 401 means no password is asked, and the session goes on without a
        // cookie.
        if (Call(OfDevice(kSnapshot), nullptr).status != 401)
            return;
        // The password goes as a "key:value" form body, the same form the writes use.
        const std::string body = "psw:" + password_;
        const WebAnswer answer = Call("/password.cgi", &body);
        if (answer.status == 200 && answer.body.find(R"("pswAnswer":"yes")") != std::string::npos &&
            !answer.setCookie.empty()) {
            // Only the cookie's name=value part is kept: "sid=abc; Path=/" becomes "sid=abc".
            cookie_ = answer.setCookie.substr(0, answer.setCookie.find(';'));
            return;
        }
        // An empty password means none was given, so the message asks for one rather than saying
        // it was refused.
        const std::string cause =
            password_.empty() ? " listens on a network and asks for its web password" : " refused the web password";
        throw TargetUnreachable("the configurator at " + url_ + cause +
                                ": set the environment variable QVM_WEB_PASSWORD to the web password that "
                                "configurator was started with");
    }

    // Keeps taking snapshots while every setting is unread. It returns once there are fewer unread
    // keys than setting rows, and throws after kFirstReadWait counted from the first try. Each
    // round is also bounded by the command's deadline through Call.
    SettingsReadout Read() override {
        const auto start = Clock::now();
        while (true) {
            SettingsReadout readout = ReadOnce();
            if (readout.unread.size() < SettingRows().size())
                return readout;
            if (Clock::now() - start >= kFirstReadWait)
                throw TargetUnreachable("the configurator at " + url_ +
                                        " has no settings from its device yet: it is still searching or starting, "
                                        "or the device does not answer it; see the configurator's log, then try "
                                        "again once it has started");
            Pause(kReadoutPause);
        }
    }

    // The deadline grows before anything is sent: 3 changes with a perWrite of 2 s add 6 s. A
    // change that ReadoutAfterSetData gives no expected readout for is refused without a call.
    // Only changes that Send reports as taken ("") are followed, and Follow then overwrites their
    // results.
    std::vector<std::string> Write(const std::vector<SettingChange>& changes) override {
        deadline_ += time_.perWrite * static_cast<int>(changes.size());
        std::vector<std::string> results(changes.size());
        std::vector<std::optional<std::int32_t>> followed(changes.size());
        for (std::size_t n = 0; n < changes.size(); ++n) {
            const SettingRow& row = *changes[n].row;
            const std::string& text = changes[n].sendText;
            const std::optional<std::int32_t> expected = web::ReadoutAfterSetData(row, text);
            results[n] = expected ? Send(row, text) : "the configurator takes no \"" + text + "\"";
            if (results[n].empty())
                followed[n] = expected;
        }
        Follow(changes, followed, results);
        return results;
    }

private:
    // Hands one change to the configurator: "" once it took it, else why not.
    std::string Send(const SettingRow& row, const std::string& text) {
        // The form body is "key:text", the same form the password uses.
        const std::string body = std::string(row.key) + ":" + text;
        // A 200 ends the loop as taken, a status other than 503 ends it as refused, and a 503 is
        // tried again up to kBusyTries calls in all.
        for (int tries = 1;; ++tries) {
            WebAnswer answer;
            try {
                answer = Call(OfDevice("/setdata.cgi"), &body);
            } catch (const TargetUnreachable&) {
                // Taken or not, no write state can tell this write from an
                // earlier one of the same value.
                return "the configurator did not answer the write; it may or may not make it";
            }
            if (answer.status == 200)
                return {};
            if (answer.status != 503)
                return "the configurator refused it: " + Reason(answer);
            // The fifth 503 in a row ends the tries.
            if (tries == kBusyTries)
                return "the configurator is busy: " + Reason(answer);
            Pause(kBusyPause);
        }
    }

    // Follows each taken change (followed[n] its value) through the write
    // states until the configurator says it is confirmed or failed. One the
    // device did not answer stays unconfirmed until a read tells; at the
    // end of the wait it is reported as such.
    void Follow(const std::vector<SettingChange>& changes, std::vector<std::optional<std::int32_t>>& followed,
                std::vector<std::string>& results) {
        // The start of the wait that kWriteFollowLimit bounds.
        const auto start = Clock::now();
        // Holds the last "unconfirmed" reason seen for each change, so the message at the end of
        // the wait can give it.
        std::vector<std::string> unconfirmed(changes.size());
        // True while at least one change is still followed.
        const auto waiting = [&] { return std::any_of(followed.begin(), followed.end(), [](auto v) { return v; }); };
        while (waiting()) {
            // One snapshot per round for all changes. A non-200 answer or an unreadable body
            // throws out of Write, so no results are returned then.
            const json::object snapshot = Document(OfDevice(kSnapshot)).as_object();
            const json::value* writes = snapshot.if_contains("writes");
            for (std::size_t n = 0; n < changes.size(); ++n) {
                if (!followed[n])
                    continue;
                const std::string_view key = changes[n].row->key;
                const json::value* state =
                    writes && writes->is_object() ? writes->as_object().if_contains(key) : nullptr;
                // This is checked before Ended, because Ended returns nothing for an unconfirmed
                // state and keeps following that change.
                if (const auto why = Unconfirmed(state))
                    unconfirmed[n] = *why;
                if (const auto end = Ended(state, *followed[n])) {
                    results[n] = *end;
                    followed[n].reset();
                }
            }
            // Checked again so that no pause follows the round in which the last change ended.
            if (!waiting())
                break;
            // When the limit has passed, each change still followed gets a message. If an
            // unconfirmed reason was seen, the message says it was sent and names that reason;
            // otherwise it says the configurator did not tell.
            if (Clock::now() - start > kWriteFollowLimit) {
                for (std::size_t n = 0; n < changes.size(); ++n)
                    if (followed[n])
                        results[n] = unconfirmed[n].empty()
                                         ? "the configurator did not say whether the device has it"
                                         : "sent, not confirmed: " + unconfirmed[n] +
                                               "; the configurator tells once a read of the device does";
                break;
            }
            // The pause is cut short at the deadline; the next snapshot call then throws
            // OutOfTime.
            Pause(kStatePause);
        }
    }

    // "" for a confirmed write of value, the reason for a failed one, nothing
    // while it is on its way.
    static std::optional<std::string> Ended(const json::value* state, std::int32_t value) {
        // A missing state ends the following at once, with this as the failure.
        if (!state || !state->is_object())
            return "the configurator keeps no state of the write";
        const json::object& s = state->as_object();
        const json::value* phase = s.if_contains("state");
        const json::value* shown = s.if_contains("value");
        if (!phase || !phase->is_string() || !shown || !shown->is_int64())
            return "the configurator gave no readable write state";
        // The state holds the setting's latest write. If 21 was followed but the state shows 22,
        // another write came after this one.
        if (shown->as_int64() != value)
            return "another write of the setting replaced it";
        if (phase->as_string() == "confirmed")
            return std::string();
        // Any phase other than confirmed or failed, unconfirmed included, keeps the change
        // followed.
        if (phase->as_string() != "failed")
            return std::nullopt;
        const json::value* reason = s.if_contains("reason");
        return reason && reason->is_string() ? PrintableText(reason->as_string()) : "the write failed";
    }

    // The reason of a write the device did not answer, while no read has
    // told whether it has it.
    static std::optional<std::string> Unconfirmed(const json::value* state) {
        // Each missing step of the chain gives a null, so a missing or malformed state means "not
        // unconfirmed".
        const json::object* s = state ? state->if_object() : nullptr;
        const json::value* phase = s ? s->if_contains("state") : nullptr;
        if (!phase || *phase != json::value("unconfirmed"))
            return std::nullopt;
        const json::value* reason = s->if_contains("reason");
        return reason && reason->is_string() ? PrintableText(reason->as_string()) : "the device did not answer it";
    }

    // The server's own words, as far as they are printable.
    static std::string Reason(const WebAnswer& answer) {
        // Trailing spaces and line ends are cut off. A body that is empty or holds only those
        // gives the status instead, as in "status 503".
        const auto end = answer.body.find_last_not_of(" \r\n");
        return end == std::string::npos ? "status " + std::to_string(answer.status)
                                        : PrintableText(std::string_view(answer.body).substr(0, end + 1));
    }

    // The readout and its read state, from one snapshot of the configurator.
    SettingsReadout ReadOnce() {
        // The snapshot must hold both a "settings" object and a "read" object, or the whole read
        // fails.
        const json::object snapshot = Document(OfDevice(kSnapshot)).as_object();
        const json::value* document = snapshot.if_contains("settings");
        const json::value* state = snapshot.if_contains("read");
        if (!document || !document->is_object() || !state || !state->is_object())
            throw TargetUnreachable("the configurator at " + url_ + " answered " + std::string(kSnapshot) +
                                    " without its settings and their read state");
        const json::object& settings = document->as_object();
        SettingsReadout readout;
        for (const SettingRow& row : SettingRows()) {
            // A key that is missing or not an integer leaves its setting unread.
            const json::value* value = settings.if_contains(row.key);
            if (!value || !value->is_int64()) {
                readout.unread.emplace(row.key);
                continue;
            }
            // A number the field cannot hold is no reading of the device.
            std::visit(
                [&](auto member) {
                    using Field = std::remove_reference_t<decltype(readout.settings.*member)>;
                    // The member's own type bounds the value. For a 16-bit field, 40000 is marked
                    // unread rather than wrapped into the field.
                    const std::int64_t n = value->as_int64();
                    if (n < std::numeric_limits<Field>::min() || n > std::numeric_limits<Field>::max())
                        readout.unread.emplace(row.key);
                    else
                        readout.settings.*member = static_cast<Field>(n);
                },
                row.field);
        }
        // Live readings come from a second call, made after the snapshot.
        ReadLive(readout);
        // Firmware and model become quoted texts, or empty when the snapshot lacks them.
        readout.settings.firmware = Text(settings, "firmware");
        readout.settings.model = Text(settings, "model");
        const json::object& read = state->as_object();
        // Only the settings' own keys count: any other text is the server's.
        const auto unread = [&](std::string_view key) {
            // Keys of the read state that name no setting row are ignored.
            if (FindSettingRow(key))
                readout.unread.emplace(key);
        };
        // Both the "unknown" list and the keys of the "stale" object mark settings unread, even
        // when the settings object gave them a value.
        if (const json::value* unknown = read.if_contains("unknown"); unknown && unknown->is_array())
            for (const json::value& key : unknown->as_array())
                if (key.is_string())
                    unread(key.as_string());
        if (const json::value* stale = read.if_contains("stale"); stale && stale->is_object())
            for (const auto& entry : stale->as_object())
                unread(entry.key());
        return readout;
    }

    // The live readings from the configurator's live document; without it,
    // they are not read. Before its first decode the relay states are empty
    // texts: nothing is read yet.
    void ReadLive(SettingsReadout& readout) {
        // An answer that is not 200, cannot be parsed or is not an object leaves live empty, so
        // every reading is marked unread. Only a failed call throws.
        const WebAnswer answer = Call(OfDevice(kLive), nullptr);
        boost::system::error_code failure;
        const json::value document = json::parse(answer.body, failure);
        const json::object live = answer.status == 200 && !failure && document.is_object() ? document.as_object()
                                                                                           : json::object();
        const json::value* relay = live.if_contains("stateRe1");
        // The readings count only once stateRe1 is a non-empty string.
        const bool decoded = relay && relay->is_string() && !relay->as_string().empty();
        for (const LiveReading& reading : kLiveReadings) {
            const json::value* value = live.if_contains(reading.key);
            // The value must be an integer that fits in 32 bits; anything else marks the reading
            // unread.
            if (decoded && value && value->is_int64() && value->as_int64() >= std::numeric_limits<std::int32_t>::min() &&
                value->as_int64() <= std::numeric_limits<std::int32_t>::max())
                readout.settings.*reading.field = static_cast<std::int32_t>(value->as_int64());
            else
                readout.unread.emplace(reading.key);
        }
    }

    // A text as the readout stores it: the literal, quotes included.
    static std::string Text(const json::object& settings, std::string_view key) {
        const json::value* value = settings.if_contains(key);
        // A firmware of 1.2 is stored as "\"1.2\"". A missing or non-text value gives an empty
        // string.
        return value && value->is_string() ? "\"" + std::string(value->as_string()) + "\"" : std::string();
    }

    // Any status other than 200 throws, with the server's words or the status in the message.
    json::value Document(const std::string& target) {
        const WebAnswer answer = Call(target, nullptr);
        if (answer.status != 200)
            throw TargetUnreachable("the configurator at " + url_ + " answered " + target + " with " + Reason(answer));
        return Parsed(target, answer);
    }

    // A document of the device named on the command line, else of the one
    // the configurator shows.
    std::string OfDevice(std::string_view document) const { return std::string(document) + deviceQuery_; }

    json::value Parsed(const std::string& target, const WebAnswer& answer) const {
        boost::system::error_code failure;
        // This parse takes an error code and reports failure through it instead of throwing.
        json::value value = json::parse(answer.body, failure);
        if (failure || !value.is_object())
            throw TargetUnreachable("the configurator at " + url_ + " answered " + target +
                                    " with no readable document; is it a QVM configurator?");
        return value;
    }

    // One call, tried once more when the connection failed; neither goes
    // beyond the command's deadline.
    WebAnswer Call(const std::string& target, const std::string* body) {
        // Each attempt gets only what is left of the deadline. A timeout is not retried; only a
        // failed connection gets a second attempt.
        try {
            return WebExchange(address_, target, body, cookie_, CallTimeout());
        } catch (const NoWebAnswer& first) {
            if (first.TimedOut())
                throw Unreachable(first);
        }
        // If the deadline passes during this pause, CallTimeout throws OutOfTime before the second
        // attempt.
        Pause(kRetryPause);
        try {
            return WebExchange(address_, target, body, cookie_, CallTimeout());
        } catch (const NoWebAnswer& second) {
            throw Unreachable(second);
        }
    }

    // What is left of the command's time for one call, at most kCallTimeout.
    // Throws TargetUnreachable once the time is over.
    std::chrono::milliseconds CallTimeout() const {
        // With 10 s left a call gets 4 s; with 1.2 s left it gets 1.2 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            throw OutOfTime();
        return std::min<std::chrono::milliseconds>(kCallTimeout, left);
    }

    TargetUnreachable OutOfTime() const {
        return TargetUnreachable("the configurator at " + url_ + " did not finish within the command's time (" +
                                 Seconds(time_.command) + ", and " + Seconds(time_.perWrite) +
                                 " more for each setting written): check its log and its device's line");
    }

    static std::string Seconds(std::chrono::milliseconds time) {
        // Rounds down to tenths: 2500 ms gives "2.5 s", 30000 ms gives "30 s", and 1049 ms gives
        // "1 s".
        const auto tenths = time.count() / 100;
        return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
    }

    // A pause, cut short where the command's time ends.
    void Pause(Clock::duration pause) const {
        // The time left is floored at zero, so once the deadline has passed there is no sleep at
        // all.
        std::this_thread::sleep_for(std::min(pause, std::max(deadline_ - Clock::now(), Clock::duration::zero())));
    }

    TargetUnreachable Unreachable(const NoWebAnswer& cause) const {
        // A timeout that ends at or after the deadline is reported as the command running out of
        // time. Any other failure is reported as the configurator being unreachable.
        if (cause.TimedOut() && Clock::now() >= deadline_)
            return OutOfTime();
        return TargetUnreachable("the configurator at " + url_ + " cannot be reached (" + cause.what() +
                                 "): check that it runs and that --url gives its web server's host and port");
    }

    std::string url_;
    WebAddress address_;
    std::string password_;
    // Empty until OpenSession gets a cookie, and sent as given with every call.
    std::string cookie_;
    WebCommandTime time_;
    // Only the constructor and Write set it. Every call and pause is measured against it.
    Clock::time_point deadline_;
    std::string deviceQuery_; // "?slave=5", or empty
};

} // namespace

std::unique_ptr<SettingsTarget> OpenWebSettingsTarget(const std::string& url, const std::string& password,
                                                      WebCommandTime time, std::optional<int> slave) {
    // The address is parsed before any session, so a malformed url throws here. If OpenSession
    // throws, the target is destroyed and nothing is returned.
    auto target = std::make_unique<WebSettingsTarget>(url, ParseWebAddress(url), password, time, slave);
    target->OpenSession();
    return target;
}

} // namespace qvm
