#pragma once

// The one way a failure reaches JavaScript: an Error whose message is the
// reason and whose `code` is the Node-API status name.

#include <node_api.h>

#include <expected>
#include <string>
#include <string_view>

namespace binding {

struct BindingError {
  napi_status status;
  std::string reason;
};

template <class T>
using Expect = std::expected<T, BindingError>;

inline std::unexpected<BindingError> error(napi_status status, std::string reason) {
  return std::unexpected(BindingError{status, std::move(reason)});
}

// "Ok", "InvalidArg", ... "NoExternalBuffersAllowed"; "Unknown" otherwise.
std::string_view status_name(napi_status status);

// Throws `err` into JavaScript. A pending host exception wins over it, and
// status PendingException throws nothing of its own.
void throw_error(napi_env env, const BindingError& err);

// A programming fault inside a call: the message goes to standard error and
// the process ends. Never used for anything an input can cause.
[[noreturn]] void fatal(std::string_view where, std::string_view what) noexcept;

}  // namespace binding
