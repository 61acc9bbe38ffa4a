// Errors are values: a Result holds either a value or a user-facing error text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvel {

struct Error {
  std::string text;
};

// "message：inner" with the full-width colon, the program's way of wrapping errors.
inline Error wrapError(std::string_view message, const Error& inner) {
  return Error{std::string(message) + "\xEF\xBC\x9A" + inner.text};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& errorText() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

// For operations that return nothing on success.
using Status = Result<std::monostate>;
inline Status okStatus() { return Status(std::monostate{}); }

}  // namespace orvel
