#pragma once

namespace qvm {

// The program is a GUI program, so Windows gives it no console of its own.
// Output that is redirected (a pipe or a file) keeps working; otherwise the
// output goes to the console of the command prompt that started the program,
// if any.
void UseParentConsole();

// For the headless program: like UseParentConsole, and a console of its own
// when it was started without one (from Explorer or the Start menu), so that
// its log shows and Ctrl+C or closing the console ends it.
void UseConsole();

} // namespace qvm
