/*
 * Turns binding failures into thrown JavaScript errors and ends the process on internal faults. A
 * Node-API status maps to a name by its numeric value, and that name becomes the Error's code. Any
 * exception the host has already raised is thrown instead.
 */
#include "binding/error.hpp"

#include <cstdio>
#include <cstdlib>

namespace binding {

std::string_view status_name(napi_status status) {
  static constexpr std::string_view kNames[] = {
      "Ok",           "InvalidArg",        "ObjectExpected",       "StringExpected",
      "NameExpected", "FunctionExpected",  "NumberExpected",       "BooleanExpected",
      "ArrayExpected", "GenericFailure",   "PendingException",     "Cancelled",
      "EscapeCalledTwice", "HandleScopeMismatch", "CallbackScopeMismatch", "QueueFull",
      "Closing",      "BigintExpected",    "DateExpected",         "ArrayBufferExpected",
      "DetachableArraybufferExpected", "WouldDeadlock", "NoExternalBuffersAllowed",
  };
  const auto code = static_cast<int>(status);
  // The table index equals the status value, so status 9 gives "GenericFailure", and a negative
  // value or 23 and above gives "Unknown".
  if (code < 0 || code >= static_cast<int>(std::size(kNames))) return "Unknown";
  return kNames[code];
}

void throw_error(napi_env env, const BindingError& err) {
  // The exception is already pending, so adding another would replace it.
  if (err.status == napi_pending_exception) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    // The host raised something while we read a value (a throwing getter, a
    // property read on null): that exception reaches the caller unchanged.
    napi_value exception;
    // Clearing the exception and throwing it again passes the host's own exception on unchanged.
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_throw(env, exception);
    return;
  }
  const std::string_view name = status_name(err.status);
  napi_value code;
  napi_value message;
  napi_value error;
  if (napi_create_string_utf8(env, name.data(), name.size(), &code) != napi_ok ||
      napi_create_string_utf8(env, err.reason.data(), err.reason.size(), &message) != napi_ok ||
      napi_create_error(env, code, message, &error) != napi_ok) {
    return;  // only a dying environment refuses these; it has its own exception
  }
  napi_throw(env, error);
}

void fatal(std::string_view where, std::string_view what) noexcept {
  // The %.*s format with explicit lengths is used because a string_view need not end in a null
  // byte.
  std::fprintf(stderr, "kelvo_indexer: fatal error in %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(what.size()), what.data());
  // The flush comes before the abort, so the message is not lost in the stream buffer.
  std::fflush(stderr);
  std::abort();
}

}  // namespace binding
