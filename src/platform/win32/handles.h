// Move-only owners of Win32 handles: each closes its handle exactly once, with
// the function that matches how the handle was obtained.
#pragma once

#include <windows.h>

#include <utility>

namespace orlaven::platform {

template <class Handle, class Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::valid(handle_); }

  Handle release() { return std::exchange(handle_, Traits::invalid()); }
  void reset(Handle handle = Traits::invalid()) {
    if (Traits::valid(handle_)) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::invalid();
};

// Kernel objects (mutex, process token, ...) that CloseHandle ends; null is "none".
struct KernelTraits {
  static HANDLE invalid() { return nullptr; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
using KernelHandle = UniqueHandle<HANDLE, KernelTraits>;

// Service control manager and service handles (OpenSCManager, OpenService,
// CreateService), which CloseServiceHandle ends; null is "none".
struct ServiceTraits {
  static SC_HANDLE invalid() { return nullptr; }
  static bool valid(SC_HANDLE h) { return h != nullptr; }
  static void close(SC_HANDLE h) { CloseServiceHandle(h); }
};
using ServiceHandle = UniqueHandle<SC_HANDLE, ServiceTraits>;

// Memory that the system allocated for the caller to give back with LocalFree
// (FormatMessage's buffer, CommandLineToArgvW's array, security descriptors
// and access lists), held as the pointer type the call handed out.
template <class Pointer>
struct LocalMemoryTraits {
  static Pointer invalid() { return nullptr; }
  static bool valid(Pointer p) { return p != nullptr; }
  static void close(Pointer p) { LocalFree(p); }
};
template <class Pointer>
using LocalMemory = UniqueHandle<Pointer, LocalMemoryTraits<Pointer>>;

// Icons made by LoadImage without LR_SHARED; shared icons must not be destroyed.
struct IconTraits {
  static HICON invalid() { return nullptr; }
  static bool valid(HICON h) { return h != nullptr; }
  static void close(HICON h) { DestroyIcon(h); }
};
using IconHandle = UniqueHandle<HICON, IconTraits>;

// Menus loaded from resources; destroying the menu bar destroys its pop-ups too.
struct MenuTraits {
  static HMENU invalid() { return nullptr; }
  static bool valid(HMENU h) { return h != nullptr; }
  static void close(HMENU h) { DestroyMenu(h); }
};
using MenuHandle = UniqueHandle<HMENU, MenuTraits>;

}  // namespace orlaven::platform
