#pragma once

#include "RegisterGroups.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace qvm::test {

// A register group's place in the program's table, found by its name in
// the log ("10", "SET_2000_2006").
inline std::size_t GroupNamed(std::string_view name) {
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        if (kRegisterGroups[g].name == name)
            return g;
    ADD_FAILURE() << "no group " << name;
    return 0;
}

} // namespace qvm::test
