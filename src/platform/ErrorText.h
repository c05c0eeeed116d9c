#pragma once

#include <string>

namespace orvi {

// The error box's text: the message, ended by a full stop, and what each button does.
std::string ErrorBoxText(const std::string& Message);

}  // namespace orvi
