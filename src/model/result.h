// The result pair of an operation that can fail on the user's input: the
// value on success, or the message to show the user unchanged.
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

}  // namespace zelvane
