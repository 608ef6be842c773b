#pragma once

#include "FormView.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvm::test {

// A main window of plain values. It plays the one-second timer while it
// keeps serving for a second or more (the close pause), ticking once for
// each whole second, as a toolkit's timer would; what happens in such a
// pause can be watched through duringPause. Posted operations wait until
// RunPosted or KeepServing runs them.
class FakeFormView : public FormView {
public:
    enum class Window { NotShown, Normal, Hidden, Minimised };
    struct Control {
        bool enabled = false;
        std::string hint;
    };

    std::string Text(FormControl control) override { return texts[control]; }
    void SetText(FormControl control, const std::string& text) override { texts[control] = text; }
    void SetItems(FormControl box, const std::vector<std::string>& list) override { items[box] = list; }
    bool Checked(FormControl control) override { return checked[control]; }
    void SetChecked(FormControl control, bool on) override { checked[control] = on; }
    void SetEnabled(FormControl control, bool on, const std::string& hint) override {
        controls[control] = {on, hint};
        enabled[control] = on;
        hints.push_back(hint);
    }
    void SetProgress(int done, int total) override { progress = {done, total}; }
    void AddLogLine(const std::string& text) override { log.push_back(text); }
    void Place(WindowPlace place) override {
        window = place == WindowPlace::Shown    ? Window::Normal
                 : place == WindowPlace::InTray ? Window::Hidden
                                                : Window::Minimised;
    }
    bool SetTrayIcon(bool present) override {
        trayIcon = present;
        return present && trayAvailable;
    }
    void SetTrayMenu(std::vector<TrayMenuItem> menu) override { trayMenu = std::move(menu); }
    void Close() override { ++closeRequests; }
    SerialDialogAnswer ShowSerialDialog(const SerialDialogTexts& preselected, const GatewayFields& gateway) override {
        dialogShown = preselected;
        gatewayShown = gateway;
        if (dialogDetects)
            return {SerialDialogAnswer::Button::Detect, {}, {}};
        if (gatewayAnswer)
            return {SerialDialogAnswer::Button::Ok, preselected, *gatewayAnswer};
        const auto chosen = dialogAnswer ? dialogAnswer(preselected) : std::nullopt;
        return chosen ? SerialDialogAnswer{SerialDialogAnswer::Button::Ok, *chosen, {}} : SerialDialogAnswer{};
    }
    bool AskYesNo(const std::string& question) override {
        questions.push_back(question);
        return answerYes;
    }
    void ShowReport(const std::string& message) override { reports.push_back(message); }
    void StartTicks(std::function<void()> t) override { tick = std::move(t); }
    void KeepServing(std::chrono::milliseconds span) override {
        if (span >= std::chrono::seconds(1)) {
            pauses.push_back(span);
            for (auto second = std::chrono::seconds(1); second <= span; ++second)
                tick();
            if (duringPause)
                duringPause();
        }
        RunPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Post(std::function<void()> op) override {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(op));
    }

    // Runs the operations posted so far, in order, as the main thread would.
    void RunPosted() {
        for (;;) {
            std::function<void()> op;
            {
                std::lock_guard lock(postedMutex_);
                if (posted_.empty())
                    return;
                op = std::move(posted_.front());
                posted_.pop_front();
            }
            op();
        }
    }

    // Runs the posted operations until done holds; false after timeout.
    bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (RunPosted(); !done(); RunPosted()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::map<FormControl, std::string> texts{{FormControl::AdrBox, "0"}, {FormControl::Label3, "19200, E,8,1"}};
    std::map<FormControl, std::vector<std::string>> items;
    std::map<FormControl, bool> checked;
    std::map<FormControl, bool> enabled;
    std::map<FormControl, Control> controls;
    std::vector<std::string> hints; // every button's tool tip, as set
    std::pair<int, int> progress{0, 0};
    std::vector<std::string> log;
    Window window = Window::NotShown;
    bool trayIcon = false;
    bool trayAvailable = false;
    std::vector<TrayMenuItem> trayMenu;
    int closeRequests = 0;
    // The operator's answer to the serial dialog; unset: Cancel.
    std::function<std::optional<SerialDialogTexts>(const SerialDialogTexts&)> dialogAnswer;
    std::optional<SerialDialogTexts> dialogShown;
    bool dialogDetects = false; // the operator presses Detect
    std::optional<GatewayFields> gatewayShown;
    std::optional<GatewayFields> gatewayAnswer; // the operator presses OK with these port fields
    std::vector<std::string> questions;
    bool answerYes = false;
    std::vector<std::string> reports;
    std::function<void()> tick;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> duringPause;

private:
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

} // namespace qvm::test
