#pragma once

#include "ExchangeArea.h"
#include "SynchronizedCalls.h"
#include "WorkerHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace qvm {

// The main window: its controls, and the worker's host. The worker's
// operations reach the main thread through queued invocations, so they apply
// in the order the worker made them; the ones returning a value block the
// worker until the main thread has answered. What the buttons and the close
// box do is wired from outside through the public controls and the hooks.
class TMainForm : public QWidget, public WorkerHost {
public:
    // The log keeps this many lines, dropping the oldest.
    static constexpr int kLogLines = 10000;

    explicit TMainForm(ExchangeArea& exchange);

    // The close box and close(): the window closes only when this returns
    // true; without a hook it always does.
    std::function<bool()> onCloseQuery;
    // The window has closed.
    std::function<void()> onClose;
    // Every paint of the window.
    std::function<void()> onPaint;
    // A click on the local server address in the log.
    std::function<void()> onLogLink;

    // One line at the end of the log, on the main thread; the local server
    // address in it is a link.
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

    QLabel* Image1;
    QProgressBar* Gauge;
    QGroupBox* GroupBox1;
    QPlainTextEdit* LogWindow;
    QCheckBox* CheckBoxTray;
    QGroupBox* GroupBox2;
    QLabel* Label3;
    QComboBox* PortBox;
    QPushButton* Button1;
    QGroupBox* GroupBox3;
    QComboBox* AdrBox;
    QWidget* ToolBar1;
    QToolButton* BtnSearch;
    QToolButton* BtnStart;
    QToolButton* BtnStop;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The log's clicks on a link, and the hand over one.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Applies op on the main thread after every operation queued before it.
    void Post(std::function<void()> op);
    // Runs read on the main thread and returns its answer.
    template <class R>
    R Answer(const std::function<R()>& read);

    ExchangeArea& exchange_;
    SynchronizedCalls calls_;
};

} // namespace qvm
