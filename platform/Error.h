#pragma once

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <optional>
#include <type_traits>
#endif

// The one way a function fails, from platform/ up: it returns Expected<T> (or Expected<void>), and
// a failure is an Error that says what kind of failure it is and, in the user's words, what
// happened and what to do. Only the command layer turns an Error into a status line or a message.
struct Error {
  enum class Kind {
    kIo,           // the local disk said no (a file or folder can't be read, made or written)
    kNotFound,     // what was asked for is not there (no server copy, no such file or profile)
    kUnreachable,  // no connection to the server, or TLS could not be set up
    kRefused,      // the server refused: sign-in, permission, a command
    kUntrusted,    // a certificate or host key the user did not trust
    kTimeout,      // a reply or the whole transfer ran out of time
    kCancelled,    // the user asked to stop
    kTooLarge,     // over a size or count limit
    kDamaged,      // the bytes are not what they must be: cut off, corrupt, forged
    kChanged,      // the server copy changed since it was fetched (compare-before-replace)
    kBusy,         // another run of the program holds what this one needs
    kSettings,     // the settings are missing, unsafe or name nothing usable
    kOther,
  };

  Kind kind = Kind::kOther;
  std::string text;  // for the user, one or more sentences without a line end; may be empty

  Error() = default;
  Error(Kind k, std::string words) : kind(k), text(std::move(words)) {}
  bool Is(Kind k) const { return kind == k; }
};

#if defined(__cpp_lib_expected)

template <typename T = void>
using Expected = std::expected<T, Error>;
using Unexpected = std::unexpected<Error>;

#else

// clang 14 (the fuzzing build) reads libstdc++ 12 without std::expected: the subset of it this
// program uses, with the same spelling.
class Unexpected {
 public:
  explicit Unexpected(Error error) : m_error(std::move(error)) {}
  Error& error() & { return m_error; }
  const Error& error() const& { return m_error; }
  Error&& error() && { return std::move(m_error); }

 private:
  Error m_error;
};

template <typename T = void>
class Expected {
 public:
  Expected() requires std::is_default_constructible_v<T> : m_value(std::in_place) {}
  template <typename U = T>
  requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Expected>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, Unexpected>)Expected(U&& value)
      : m_value(std::in_place, std::forward<U>(value)) {}
  Expected(Unexpected unexpected) : m_error(std::move(unexpected).error()) {}

  bool has_value() const { return m_value.has_value(); }
  explicit operator bool() const { return has_value(); }
  T& operator*() & { return *m_value; }
  const T& operator*() const& { return *m_value; }
  T&& operator*() && { return std::move(*m_value); }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }
  T& value() & { return *m_value; }
  const T& value() const& { return *m_value; }
  T&& value() && { return std::move(*m_value); }
  template <typename U>
  T value_or(U&& other) const& {
    return has_value() ? *m_value : static_cast<T>(std::forward<U>(other));
  }
  Error& error() & { return m_error; }
  const Error& error() const& { return m_error; }
  Error&& error() && { return std::move(m_error); }

 private:
  std::optional<T> m_value;
  Error m_error;
};

template <>
class Expected<void> {
 public:
  Expected() = default;
  Expected(Unexpected unexpected) : m_failed(true), m_error(std::move(unexpected).error()) {}

  bool has_value() const { return !m_failed; }
  explicit operator bool() const { return !m_failed; }
  void operator*() const {}
  void value() const {}
  Error& error() & { return m_error; }
  const Error& error() const& { return m_error; }
  Error&& error() && { return std::move(m_error); }

 private:
  bool m_failed = false;
  Error m_error;
};

#endif

// A failure to return: `return Fail(Error::Kind::kIo, "...");`
inline Unexpected Fail(Error::Kind kind, std::string text) {
  return Unexpected(Error(kind, std::move(text)));
}
inline Unexpected Fail(Error error) {
  return Unexpected(std::move(error));
}
