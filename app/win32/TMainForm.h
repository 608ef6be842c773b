#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace qvm {

// The main window on Win32: its controls, and a queue of operations posted
// from any thread, which the window runs on its thread in order when woken
// with a private message. What the controls and the close box do is wired
// from outside through the hooks.
class TMainForm {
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
        kAdrBoxEnter, // Enter in the address box
    };

    TMainForm();
    ~TMainForm();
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

    // Any thread: runs op on the window's thread after every operation
    // posted before it.
    void Post(std::function<void()> op);
    // Sets a control's tool tip.
    void SetHint(HWND control, const std::string& text);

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
    std::array<TOOLINFOW, 2> HintTools(HWND control) const;
    void Command(WORD id, WORD code);

    void RunPosted();

    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    std::vector<HICON> icons_;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

} // namespace qvm
