#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>

namespace qvm::test {

// The web server's port of a program run headless, from its Start line
// ("Start http://localhost:8080 ...."); 0, with a test failure, when none
// comes within timeout.
inline std::uint16_t StartedOn(ChildProcess& program, std::chrono::milliseconds timeout) {
    const auto line = program.WaitForLine("Start http://localhost:", timeout);
    if (!line)
        ADD_FAILURE() << "no Start line: " << ::testing::PrintToString(program.Lines());
    std::smatch port;
    const std::string text = line ? program.Lines()[*line] : "";
    return std::regex_search(text, port, std::regex(R"(localhost:(\d+) \.\.\.\.$)"))
               ? static_cast<std::uint16_t>(std::stoi(port[1]))
               : 0;
}

} // namespace qvm::test
