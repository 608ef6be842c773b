// qvm-configurator: the QVM device configurator. Runs --headless itself, with
// no toolkit loaded; the window is qvm-configurator-window's.
#include "HeadlessProgram.h"
#include "ProgramPair.h"

int main(int argc, char** argv) {
    return qvm::RunProgramPair(argc, argv, qvm::ProgramMode::Headless, qvm::RunHeadless);
}
