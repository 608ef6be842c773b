#pragma once

namespace qvm {

// The program is a GUI program, so Windows gives it no console of its own.
// Output that is redirected (a pipe or a file) keeps working; otherwise the
// output goes to the console of the command prompt that started the program,
// if any.
void UseParentConsole();

// For the window, once --help and --version have been answered: lets go of
// the console of the command prompt that started it, so that closing that
// prompt, or Ctrl+C in it, cannot end the window without its close sequence.
void ReleaseConsole();

// For the headless program: the parent's console, or one of its own when it
// was started without one (from Explorer or the Start menu), also when its
// output is redirected, so that Ctrl+C, Ctrl+Break and closing the console
// end it; redirected output stays redirected.
void UseConsole();

// The program prints UTF-8 ("°C"), which a console shows as such only in
// code page 65001. Sets it for the program's run and puts the console's own
// back at the end, as the console is the command prompt's; without a console
// (output redirected, or none) it does nothing.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    unsigned previous_;
};

} // namespace qvm
