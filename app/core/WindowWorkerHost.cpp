/*
 * Turns each call of the worker into a closure posted to the view, which applies it to the form's
 * controls on its main thread in the order the calls were made. PortText is the one call that
 * waits for an answer: a promise carries the port box's text back to the waiting worker. Stage
 * changes reach the window through onStage_, run there too.
 */
#include "WindowWorkerHost.h"

#include <future>
#include <utility>

namespace qvm {

// Starts with one empty line, so empty text gives one empty line and a trailing LF gives a
// trailing empty line: "a\r\nb\n" gives "a", "b", "". A CR is dropped only when an LF follows it;
// a lone CR stays in the line.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            lines.emplace_back();
        else if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines.back() += text[i];
    }
    return lines;
}

WindowWorkerHost::WindowWorkerHost(FormView& view, std::function<void(WorkerStage)> onStage)
    : view_(view), onStage_(std::move(onStage)),
      calls_([&view](std::function<void()> op) { view.Post(std::move(op)); }) {}

void WindowWorkerHost::AppendLog(const std::string& text) {
    // The text is captured by value because the closure runs on the main thread after this call
    // has returned.
    view_.Post([this, text] {
        for (const std::string& line : TextLines(text))
            view_.AddLogLine(line);
    });
}

void WindowWorkerHost::SetLineSummary(const std::string& text) {
    view_.Post([this, text] { view_.SetText(FormControl::Label3, text); });
}

void WindowWorkerHost::SetPorts(const std::vector<std::string>& ports) {
    view_.Post([this, ports] {
        view_.SetItems(FormControl::PortBox, ports);
        // A non-empty list also puts its first port into the box; an empty list leaves the box's
        // text as it was.
        if (!ports.empty())
            view_.SetText(FormControl::PortBox, ports.front());
    });
}

void WindowWorkerHost::SetPortText(const std::string& port) {
    view_.Post([this, port] { view_.SetText(FormControl::PortBox, port); });
}

void WindowWorkerHost::SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) {
    view_.Post([this, addresses, choice] {
        view_.SetItems(FormControl::AdrBox, addresses);
        // Kept leaves the typed address alone; First shows the first address, or clears the box
        // when the list is empty; any other choice clears it.
        if (choice != AddressChoice::Kept)
            view_.SetText(FormControl::AdrBox,
                          choice == AddressChoice::First && !addresses.empty() ? addresses.front() : "");
    });
}

void WindowWorkerHost::SetProgress(int done, int total) {
    view_.Post([this, done, total] { view_.SetProgress(done, total); });
}

void WindowWorkerHost::SetStage(WorkerStage stage) {
    view_.Post([this, stage] { onStage_(stage); });
}

std::string WindowWorkerHost::PortText() {
    std::promise<std::string> text;
    // The promise stays on the worker's stack, and get() blocks until the main thread has set its
    // value.
    view_.Post([this, &text] { text.set_value(view_.Text(FormControl::PortBox)); });
    return text.get_future().get();
}

} // namespace qvm
