#pragma once

#include "FormView.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvm::test {

// A main window of plain values. It plays the one-second timer during the
// close pause too, ticking once for each whole second of it, as a toolkit's
// timer would; what happens in the pause can be watched through duringPause.
class FakeFormView : public FormView {
public:
    enum class Window { NotShown, Normal, Hidden, Minimised };

    std::string Text(FormControl control) override { return texts[control]; }
    void SetText(FormControl control, const std::string& text) override { texts[control] = text; }
    bool Checked(FormControl control) override { return checked[control]; }
    void SetChecked(FormControl control, bool on) override { checked[control] = on; }
    void SetEnabled(FormControl control, bool on) override { enabled[control] = on; }
    void AddLogLine(const std::string& text) override { log.push_back(text); }
    void Show() override { window = Window::Normal; }
    void Hide() override { window = Window::Hidden; }
    void Minimise() override { window = Window::Minimised; }
    void SetTrayIcon(bool present) override { trayIcon = present; }
    bool TrayAvailable() override { return trayAvailable; }
    void SetTrayMenu(std::vector<TrayMenuItem> items) override { trayMenu = std::move(items); }
    void Close() override { ++closeRequests; }
    SerialDialogAnswer ShowSerialDialog(const SerialDialogTexts& preselected) override {
        dialogShown = preselected;
        if (dialogDetects)
            return {SerialDialogAnswer::Button::Detect, {}};
        const auto chosen = dialogAnswer ? dialogAnswer(preselected) : std::nullopt;
        return chosen ? SerialDialogAnswer{SerialDialogAnswer::Button::Ok, *chosen} : SerialDialogAnswer{};
    }
    bool AskYesNo(const std::string& question) override {
        questions.push_back(question);
        return answerYes;
    }
    void ShowReport(const std::string& message) override { reports.push_back(message); }
    void StartTicks(std::function<void()> tick) override { this->tick = std::move(tick); }
    void Pause(std::chrono::milliseconds span) override {
        pauses.push_back(span);
        for (auto second = std::chrono::seconds(1); second <= span; ++second)
            tick();
        if (duringPause)
            duringPause();
    }
    void ServeUntil(const std::function<bool()>& done) override {
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::map<FormControl, std::string> texts{{FormControl::AdrBox, "0"}, {FormControl::Label3, "19200, E,8,1"}};
    std::map<FormControl, bool> checked;
    std::map<FormControl, bool> enabled;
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
    std::vector<std::string> questions;
    bool answerYes = false;
    std::vector<std::string> reports;
    std::function<void()> tick;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> duringPause;
};

} // namespace qvm::test
