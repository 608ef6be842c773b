#pragma once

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

// The main window's controls. What the buttons and the close box do is
// wired from outside through the public controls and the hooks.
class TMainForm : public QWidget {
public:
    // The log keeps this many lines, dropping the oldest.
    static constexpr int kLogLines = 10000;

    TMainForm();

    // The close box and close(): the window closes only when this returns
    // true; without a hook it always does.
    std::function<bool()> onCloseQuery;
    // The window has closed.
    std::function<void()> onClose;
    // Every paint of the window.
    std::function<void()> onPaint;
    // A click on the local server address in the log.
    std::function<void()> onLogLink;
    // Enter in the address box.
    std::function<void()> onAdrBoxEnter;

    // One line at the end of the log, on the main thread; the local server
    // address in it is a link.
    void AddLogLine(const std::string& text);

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
};

} // namespace qvm
