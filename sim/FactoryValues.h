#pragma once

#include "RegisterBank.h"

namespace qvm::sim {

// Fills a bank with the values of a device fresh from the factory whose own
// slave address (register 1000) is `slave`; registers not listed hold 0.
void ApplyFactoryValues(RegisterBank& bank, int slave);

} // namespace qvm::sim
