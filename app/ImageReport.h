#pragma once

#include "DATA_QVM.h"

#include <string>

namespace qvm {

// The device image as a few lines of text for a terminal.
std::string DescribeImage(const DATA_QVM& image);

} // namespace qvm
