// Error: why something failed, in the words the program shows. A failure that crosses
// from one module to another travels as an Error, or as an Expected<T> (a value or the
// Error that kept it from being made): the module that fails says what, and the
// program decides where the words go (its console, its log, standard error) and with
// which exit status.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string message;
};

// A T, or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Expected {
  public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Error error) : value_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }

    // REQUIRES: ok().
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    // REQUIRES: !ok().
    const Error& error() const { return std::get<Error>(value_); }

  private:
    std::variant<T, Error> value_;
};

// For a step that only succeeds or fails: nothing, or the Error.
template <>
class [[nodiscard]] Expected<void> {
  public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    // REQUIRES: !ok().
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool failed_ = false;
};
