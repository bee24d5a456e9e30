#pragma once
// The base error types every unit raises. Strings are UTF-8. Raising an
// operating-system error from a code is the platform layer's work (OsError.h).
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// The base of every error the programs show: a message.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string &Message() const noexcept { return FMessage; }
  const char *what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// An operating-system error: the system's code and its text.
class EOSError : public Exception {
public:
  EOSError(std::string message, uint32_t errorCode)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
  uint32_t FErrorCode;
};

// A bad argument, such as a path part with a forbidden character.
class EArgumentException : public Exception {
public:
  using Exception::Exception;
};

// A broken precondition of the program itself ("must initialize." and the
// like). Deliberately not an Exception: the top levels let it pass.
class EAssertionFailed : public std::logic_error {
public:
  explicit EAssertionFailed(const std::string &message) : std::logic_error(message) {}
};

// A text that is not the number it should be: "'%s' は整数ではありません".
class EConvertError : public Exception {
public:
  using Exception::Exception;
};
