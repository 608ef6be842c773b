#pragma once

#include <string>

namespace qvm::web {

// The settings model as the page reads it ("/settings-model.json"): the
// groups, sections and fields of the form with what each field means and
// can hold, the ranges and units of the quantities, the read-only values,
// the write order and the link and display keys. Built once: the model
// never changes while the program runs.
const std::string& SettingsModelDocument();

} // namespace qvm::web
