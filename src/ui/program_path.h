// Where the running program's file is.
#pragma once

#include <string>

namespace orlaven::ui {

// The full path of the executable of this process, however long; empty when
// the system cannot say.
std::wstring programPath();

}  // namespace orlaven::ui
