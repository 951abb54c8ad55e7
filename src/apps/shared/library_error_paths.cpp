// The C++ library's error paths, as this program links them. libstdc++ keeps
// the std::__throw_* helpers in two objects: one with the exception classes
// that carry a message (logic_error and its kin, which hold the old
// reference-counted string), one with std::system_error and its error
// categories (which build std::string messages). Linking either drags in both
// string classes' whole explicit instantiations: about 60 KB of the exe.
// Defined here, in the program's own objects, these take the place of the
// library's when the static link looks the names up, and neither object is
// linked (were another of its names ever needed, the link would fail on the
// duplicates, not grow unnoticed).
//
// What each does is what the program saw before:
// - the exceptions code catches or may catch are thrown as the library throws
//   them: bad_alloc and bad_array_new_length (a record too large to hold is
//   read as damaged), bad_cast, bad_typeid, bad_exception;
// - a system call the library's threads make that fails (a thread that cannot
//   start, a mutex or condition variable the system refuses) throws
//   SystemCallFailed instead of std::system_error, whose error categories
//   bring the string classes back. The one place that catches it, a query
//   thread that cannot start, catches whatever is thrown; anywhere else it
//   ends the program through std::terminate, as the system_error did.
// - the logic and runtime errors (a string past its maximum size, an index out
//   of range, ...) are caught nowhere in this program: thrown, they ended it
//   through std::terminate, whose handler here only aborts
//   (terminate_handler.cpp). They abort at once, without building a message
//   nobody reads.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace orlaven {

// What the library's threads throw when the system refuses a call: its errno.
struct SystemCallFailed {
  int error;
};

}  // namespace orlaven

namespace std {

void __throw_system_error(int error) {
  throw orlaven::SystemCallFailed{error};
}

void __throw_bad_alloc() {
  throw bad_alloc();
}

void __throw_bad_array_new_length() {
  throw bad_array_new_length();
}

void __throw_bad_cast() {
  throw bad_cast();
}

void __throw_bad_typeid() {
  throw bad_typeid();
}

void __throw_bad_exception() {
  throw bad_exception();
}

void __throw_logic_error(const char*) {
  std::abort();
}

void __throw_domain_error(const char*) {
  std::abort();
}

void __throw_invalid_argument(const char*) {
  std::abort();
}

void __throw_length_error(const char*) {
  std::abort();
}

void __throw_out_of_range(const char*) {
  std::abort();
}

void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}

void __throw_runtime_error(const char*) {
  std::abort();
}

void __throw_range_error(const char*) {
  std::abort();
}

void __throw_overflow_error(const char*) {
  std::abort();
}

void __throw_underflow_error(const char*) {
  std::abort();
}

}  // namespace std
