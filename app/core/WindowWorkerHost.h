#pragma once

#include "FormView.h"
#include "SynchronizedCalls.h"
#include "WorkerHost.h"

#include <functional>
#include <string>
#include <vector>

namespace qvm {

// The worker's host in a window, whatever draws it: every call of the worker
// is posted to the view's main thread in the order made, and the port's text
// is read there while the worker waits. While held (the close pause), the
// synchronised calls wait and run in order once released; the rest still
// applies.
class WindowWorkerHost : public WorkerHost {
public:
    // onStage runs on the main thread at each of the worker's stages.
    WindowWorkerHost(FormView& view, std::function<void(WorkerStage)> onStage);

    void Synchronize(const std::function<void()>& call) override { calls_.Synchronize(call); }
    void AppendLog(const std::string& text) override;
    void Prompt(const std::string& text) override { AppendLog(text); }
    void SetLineSummary(const std::string& text) override;
    void SetPorts(const std::vector<std::string>& ports) override;
    void SetPortText(const std::string& port) override;
    void SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) override;
    void SetProgress(int done, int total) override;
    void SetStage(WorkerStage stage) override;
    std::string PortText() override;
    // Inside a synchronised call, that is on the main thread.
    std::string AddressText() override { return view_.Text(FormControl::AdrBox); }

    // Main thread only.
    void Hold() { calls_.Hold(); }
    void Release() { calls_.Release(); }

private:
    FormView& view_;
    std::function<void(WorkerStage)> onStage_;
    SynchronizedCalls calls_;
};

// A text's lines: CR LF or LF ends one.
std::vector<std::string> TextLines(const std::string& text);

} // namespace qvm
