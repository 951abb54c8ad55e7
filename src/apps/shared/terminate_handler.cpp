// The handler std::terminate calls (an exception nobody catches, a noexcept
// function that throws). libstdc++'s own prints the exception's type by name,
// which links in the C++ name demangler (about 37 KB of the exe); this program
// has no console to print to, so it defines the handler itself and only ends.
// Defined here, in the program's own objects, it takes the place of the
// library's when the static link looks the name up.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
