#pragma once

// Declarative exports: one line per JavaScript function,
//
//   const binding::Exports exports{
//       binding::def<&configure_runtime_defaults>("configureRuntimeDefaults"),
//   };
//
// The C++ signature decides everything: the number of argument positions read,
// each argument's conversion, and the result's. A core function that returns
// support::Result<T> has its error text thrown with code "GenericFailure".

#include <node_api.h>

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/convert.hpp"
#include "binding/error.hpp"

namespace binding {

// ---- the export table, filled while the library loads --------------------------

// Creates one export in an environment and attaches it to `exports`.
using ExportCreator = std::function<napi_status(napi_env env, napi_value exports, std::string_view name)>;

struct ExportEntry {
  std::string name;
  ExportCreator create;
};

// Appends entries to the process-wide table (under its lock).
struct Exports {
  Exports(std::initializer_list<ExportEntry> entries);
};

// ---- argument passing --------------------------------------------------------

// How an argument of C++ parameter type A is held between conversion and call.
template <class A>
struct Arg {
  using Storage = std::remove_cvref_t<A>;
  static Expect<Storage> read(napi_env env, napi_value value) { return Convert<Storage>::read(env, value); }
  static decltype(auto) pass(Storage& stored) {
    if constexpr (std::is_lvalue_reference_v<A>) {
      return static_cast<A>(stored);
    } else {
      return std::move(stored);
    }
  }
};

template <class>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
// A member function takes its object as the first argument.
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(C&, A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(const C&, A...)> {};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

// Converts positions I... of argv in order; the first failure stops the reading.
template <class Args, std::size_t... I>
Expect<std::tuple<typename Arg<std::tuple_element_t<I, Args>>::Storage...>> read_args(napi_env env,
                                                                                        const napi_value* argv,
                                                                                        std::index_sequence<I...>) {
  std::tuple<std::optional<typename Arg<std::tuple_element_t<I, Args>>::Storage>...> held;
  std::optional<BindingError> failure;
  const auto one = [&]<std::size_t K>() {
    if (failure) return;
    auto value = Arg<std::tuple_element_t<K, Args>>::read(env, argv[K]);
    if (!value) {
      failure = std::move(value.error());
    } else {
      std::get<K>(held).emplace(std::move(*value));
    }
  };
  (one.template operator()<I>(), ...);
  (void)one;
  (void)env;
  (void)argv;
  if (failure) return std::unexpected(std::move(*failure));
  return std::tuple<typename Arg<std::tuple_element_t<I, Args>>::Storage...>{std::move(*std::get<I>(held))...};
}

// Converts a core result; an error text becomes a GenericFailure.
template <class R>
Expect<napi_value> write_result(napi_env env, R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!result) {
      // A failure of the binding's own keeps its status; a core error text is a GenericFailure.
      if constexpr (std::is_same_v<typename T::error_type, BindingError>) {
        return std::unexpected(std::move(result.error()));
      } else {
        return error(napi_generic_failure, std::move(result.error()));
      }
    }
    if constexpr (std::is_void_v<typename T::value_type>) {
      napi_value undefined;
      napi_get_undefined(env, &undefined);
      return undefined;
    } else {
      return write_result(env, std::move(*result));
    }
  } else {
    return Convert<T>::write(env, std::forward<R>(result));
  }
}

// Runs `body` and turns its outcome into what the host gets back. Running out
// of memory is the caller's to handle (an input can ask for too much); every
// other exception is a programming fault and ends the process.
template <class Body>
napi_value guarded(napi_env env, std::string_view where, Body&& body) noexcept {
  try {
    Expect<napi_value> result = body();
    if (!result) {
      throw_error(env, result.error());
      return nullptr;
    }
    return *result;
  } catch (const std::bad_alloc&) {
    throw_error(env, BindingError{napi_generic_failure, "out of memory"});
    return nullptr;
  } catch (const std::exception& e) {
    fatal(where, e.what());
  } catch (...) {
    fatal(where, "unknown exception");
  }
}

// Reads the arguments of `F`, calls it with `prefix...` in front, writes the result.
template <auto F, std::size_t Skip, class... Prefix>
Expect<napi_value> call_with(napi_env env, const napi_value* argv, Prefix&&... prefix) {
  using S = Signature<decltype(F)>;
  constexpr std::size_t n = S::arity - Skip;
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> Expect<napi_value> {
    using Args = std::tuple<std::tuple_element_t<I + Skip, typename S::Args>...>;
    auto args = read_args<Args>(env, argv, std::index_sequence<I...>{});
    if (!args) return std::unexpected(std::move(args.error()));
    if constexpr (std::is_void_v<typename S::Result>) {
      std::invoke(F, std::forward<Prefix>(prefix)..., Arg<std::tuple_element_t<I, Args>>::pass(std::get<I>(*args))...);
      napi_value undefined;
      napi_get_undefined(env, &undefined);
      return undefined;
    } else {
      return write_result(env, std::invoke(F, std::forward<Prefix>(prefix)...,
                                           Arg<std::tuple_element_t<I, Args>>::pass(std::get<I>(*args))...));
    }
  }(std::make_index_sequence<n>{});
}

// Fetches exactly N argument positions (missing ones read as undefined).
template <std::size_t N>
Expect<std::array<napi_value, (N > 0 ? N : 1)>> fetch_args(napi_env env, napi_callback_info info, napi_value* self) {
  std::array<napi_value, (N > 0 ? N : 1)> argv{};
  std::size_t argc = N;
  if (N == 0 && self == nullptr) return argv;
  if (const napi_status s = napi_get_cb_info(env, info, &argc, N > 0 ? argv.data() : nullptr, self, nullptr);
      s != napi_ok)
    return error(s, "Failed to get callback info");
  return argv;
}

template <auto F>
napi_value function_callback(napi_env env, napi_callback_info info) noexcept {
  return guarded(env, "exported function", [&]() -> Expect<napi_value> {
    constexpr std::size_t n = Signature<decltype(F)>::arity;
    auto argv = fetch_args<n>(env, info, nullptr);
    if (!argv) return std::unexpected(std::move(argv.error()));
    return call_with<F, 0>(env, argv->data());
  });
}

napi_status attach_function(napi_env env, napi_value exports, std::string_view name, napi_callback callback);

// One exported function named `name`, implemented by `F`.
template <auto F>
ExportEntry def(std::string_view name) {
  return ExportEntry{std::string(name), [](napi_env env, napi_value exports, std::string_view js_name) {
                       return attach_function(env, exports, js_name, &function_callback<F>);
                     }};
}

}  // namespace binding
