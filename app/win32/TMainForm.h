#pragma once

#include "ExchangeArea.h"
#include "SynchronizedCalls.h"
#include "WorkerHost.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace qvm {

// The main window on Win32: its controls, and the worker's host. The worker's
// operations are queued and the window is woken with a private message, so
// they apply on the main thread in the order the worker made them; the ones
// returning a value block the worker until the main thread has answered.
// What the controls and the close box do is wired from outside through the
// hooks.
class TMainForm : public WorkerHost {
public:
    // The log keeps this many lines, dropping the oldest.
    static constexpr int kLogLines = 10000;

    // The controls' identifiers, as their WM_COMMAND carries them.
    enum Control : int {
        kButton1 = 101,
        kBtnSearch,
        kBtnStart,
        kBtnStop,
        kCheckBoxTray,
        kAdrBox,
        kPortBox,
        kLogWindow,
        kLabel3,
        kImage1,
    };

    explicit TMainForm(ExchangeArea& exchange);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return window_; }

    // The close box and WM_CLOSE: the window closes only when this returns
    // true; without a hook it always does.
    std::function<bool()> onCloseQuery;
    // The window has closed.
    std::function<void()> onClose;
    // Every paint of the window.
    std::function<void()> onPaint;
    // A control was used: a button pressed, the check box clicked, or the
    // operator edited or picked the address box's text.
    std::function<void(Control)> onControl;
    // Any other message the window gets; true when it was handled.
    std::function<bool(UINT, WPARAM, LPARAM)> onMessage;
    // A click on the local server address in the log.
    std::function<void()> onLogLink;

    // One line at the end of the log, on the main thread.
    void AddLogLine(const std::string& text);

    // While held, the worker's synchronised calls wait and run, in order,
    // once released; its control operations still apply. Main thread only.
    void HoldWorkerCalls() { calls_.Hold(); }
    void ReleaseWorkerCalls() { calls_.Release(); }

    void Synchronize(const std::function<void()>& call) override;
    void AppendLog(const std::string& text) override;
    void SetLabel3(const std::string& text) override;
    void PortBoxAdd(const std::string& item) override;
    void PortBoxSetText(const std::string& text) override;
    void PortBoxSelectFirst() override;
    std::string PortBoxText() override;
    int PortBoxCount() override;
    void AdrBoxClear() override;
    void AdrBoxAdd(const std::string& item) override;
    void AdrBoxSelectFirst() override;
    int AdrBoxCount() override;
    std::string AdrBoxText() override;
    void SetGaugeMinimum(int value) override;
    void SetGaugeMaximum(int value) override;
    void SetGaugeProgress(int value) override;
    void EnableSearch(bool enabled) override;
    void EnableStart(bool enabled) override;
    SerialDialogTexts DialogTexts() override;

    HWND Image1;
    HWND Gauge;
    HWND GroupBox1;
    HWND LogWindow;
    HWND CheckBoxTray;
    HWND GroupBox2;
    HWND Label3;
    HWND PortBox;
    HWND Button1;
    HWND GroupBox3;
    HWND AdrBox;
    HWND BtnSearch;
    HWND BtnStart;
    HWND BtnStop;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The log's own messages first: a click on the server address in it.
    static LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR form);
    // The address under a click at point of the log, if any.
    bool LogLinkAt(LPARAM point) const;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void Command(WORD id, WORD code);

    // Applies op on the main thread after every operation queued before it.
    void Post(std::function<void()> op);
    void RunPosted();
    // Runs read on the main thread and returns its answer.
    template <class R>
    R Answer(const std::function<R()>& read);

    ExchangeArea& exchange_;
    SynchronizedCalls calls_;
    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    std::vector<HICON> icons_;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

} // namespace qvm
