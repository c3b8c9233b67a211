// How failures travel between modules: an operation that gives a value
// returns a Result (the value, or the message for the user); one that gives
// nothing returns a Status (success, or the message). Messages are shown
// unchanged, so they are written for the chef.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zelvane {

template <typename T>
struct Result {
  std::optional<T> value;
  std::string message;  // empty on success

  static Result success(T v) { return Result{std::move(v), {}}; }
  static Result failure(std::string text) { return Result{std::nullopt, std::move(text)}; }
  bool ok() const { return value.has_value(); }
};

struct Status {
  std::string message;  // empty on success

  static Status success() { return Status{}; }
  static Status failure(std::string text) { return Status{std::move(text)}; }
  bool ok() const { return message.empty(); }
};

}  // namespace zelvane
