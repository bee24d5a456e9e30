#pragma once
// The one entry to <windows.h> for every Win32 file, with the conversions
// between the programs' UTF-8 strings and the API's UTF-16 and the owners of
// kernel, WinHTTP and COM handles.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <objbase.h>
#include <winhttp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/TextUtf.h"

namespace platform::win32 {

inline std::wstring Widen(std::string_view text) {
  std::u16string u = Utf8ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

inline std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(text.data()), text.size()));
}

// The system's version record. GetVersionExW is deprecated, but the record is
// what the callers describe; the system answers for the version the program
// declares itself compatible with.
inline bool GetVersionRecord(OSVERSIONINFOW &info) {
  info = OSVERSIONINFOW{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return GetVersionExW(&info) != FALSE;
#pragma GCC diagnostic pop
}

// The calling thread's last error as an error code, never 0 after a failed call.
inline uint32_t LastError() {
  const DWORD code = GetLastError();
  return code != 0 ? code : ERROR_GEN_FAILURE;
}

// Owns a kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class ScopedHandle {
public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE h) : FHandle(h) {}
  ScopedHandle(const ScopedHandle &) = delete;
  ScopedHandle &operator=(const ScopedHandle &) = delete;
  ScopedHandle(ScopedHandle &&other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
  ScopedHandle &operator=(ScopedHandle &&other) noexcept {
    if (this != &other) {
      Reset();
      FHandle = std::exchange(other.FHandle, nullptr);
    }
    return *this;
  }
  ~ScopedHandle() { Reset(); }
  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }
  HANDLE Release() { return std::exchange(FHandle, nullptr); }
  void Reset(HANDLE h = nullptr) {
    if (Valid()) CloseHandle(FHandle);
    FHandle = h;
  }

private:
  HANDLE FHandle = nullptr;
};

// Owns a WinHTTP handle (session, connection, request).
class InternetHandle {
public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET h) : FHandle(h) {}
  InternetHandle(const InternetHandle &) = delete;
  InternetHandle &operator=(const InternetHandle &) = delete;
  InternetHandle(InternetHandle &&other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
  InternetHandle &operator=(InternetHandle &&other) noexcept {
    if (this != &other) Reset(std::exchange(other.FHandle, nullptr));
    return *this;
  }
  ~InternetHandle() { Reset(); }
  HINTERNET Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }
  void Reset(HINTERNET h = nullptr) {
    if (FHandle != nullptr) WinHttpCloseHandle(FHandle);
    FHandle = h;
  }

private:
  HINTERNET FHandle = nullptr;
};

// Owns one reference to a COM object.
template <typename T> class ComPtr {
public:
  ComPtr() = default;
  explicit ComPtr(T *p) : FPtr(p) {}
  ComPtr(const ComPtr &) = delete;
  ComPtr &operator=(const ComPtr &) = delete;
  ComPtr(ComPtr &&other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  ComPtr &operator=(ComPtr &&other) noexcept {
    if (this != &other) {
      Reset();
      FPtr = std::exchange(other.FPtr, nullptr);
    }
    return *this;
  }
  ~ComPtr() { Reset(); }
  T **Out() {
    Reset();
    return &FPtr;
  }
  T *operator->() const { return FPtr; }
  T *Get() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  void Reset() {
    if (FPtr != nullptr) std::exchange(FPtr, nullptr)->Release();
  }

private:
  T *FPtr = nullptr;
};

// COM for the calling thread, for as long as the object lives.
class ComApartment {
public:
  ComApartment() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  ComApartment(const ComApartment &) = delete;
  ComApartment &operator=(const ComApartment &) = delete;

private:
  HRESULT FResult;
};

} // namespace platform::win32
