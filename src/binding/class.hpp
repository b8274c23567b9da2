#pragma once

// Exported classes, declared like functions:
//
//   template <> struct binding::ClassTraits<policies::PolicyContext> {
//     static constexpr std::string_view js_name = "PolicyContext";
//     static constexpr std::string_view native_name = "PolicyContextNapi";
//   };
//   binding::def_class<policies::PolicyContext, &make_context>({
//       binding::method<&get_json>("getJson"),
//       binding::accessor<&get_policy, &set_policy>("systemPolicy"),
//       binding::static_method<&from_dict>("fromCatalogDict"),
//   });
//
// Each instance owns one native T. Natives are tagged by class, so an instance
// of another class (or an object wrapped by someone else) is never taken for one.

#include <node_api.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/export.hpp"

namespace binding {

template <class T>
struct ClassTraits;

template <class T>
concept IsClass = requires {
  ClassTraits<T>::js_name;
  ClassTraits<T>::native_name;
};

// ---- natives -----------------------------------------------------------------

struct NativeBase {
  virtual ~NativeBase() = default;
};

template <class T>
struct Native final : NativeBase {
  explicit Native(T v) : value(std::move(v)) {}
  T value;
};

template <class T>
inline constexpr char kClassTag = 0;

// The process-wide record of live natives and their class tags.
void remember_native(NativeBase* native, const void* tag);
void forget_native(NativeBase* native);
bool native_has_tag(NativeBase* native, const void* tag);

// The native wrapped by `object` when it belongs to the class with `tag`.
NativeBase* unwrap_native(napi_env env, napi_value object, const void* tag, napi_status* status);

// Wraps `native` into `object`; the host's collector releases it.
napi_status wrap_native(napi_env env, napi_value object, std::unique_ptr<NativeBase> native, const void* tag);

// A new instance of the class named `js_name` in this environment that adopts
// `native` without running the constructor's argument handling.
Expect<napi_value> new_instance(napi_env env, std::string_view js_name, std::unique_ptr<NativeBase> native,
                                const void* tag);

// Set while new_instance runs the constructor: the native it is to adopt.
std::unique_ptr<NativeBase> take_adopted_native(const void* tag);

// Keeps the constructor of a class for this environment.
napi_status keep_constructor(napi_env env, std::string_view js_name, napi_value constructor);

template <IsClass T>
T* unwrap_this(napi_env env, napi_value self, BindingError& failure) {
  napi_status status = napi_ok;
  NativeBase* native = unwrap_native(env, self, &kClassTag<T>, &status);
  if (native == nullptr) {
    failure = BindingError{status, "Failed to unwrap exclusive reference of `" +
                                       std::string(ClassTraits<T>::native_name) + "` type from napi value"};
    return nullptr;
  }
  return &static_cast<Native<T>*>(native)->value;
}

// A class instance as an argument: a reference to its native.
template <IsClass T>
struct ClassRef {
  static Expect<T*> read(napi_env env, napi_value value) {
    napi_status status = napi_ok;
    NativeBase* native = unwrap_native(env, value, &kClassTag<T>, &status);
    if (native == nullptr) {
      return error(napi_invalid_arg,
                   "Failed to recover `" + std::string(ClassTraits<T>::native_name) + "` type from napi value");
    }
    return &static_cast<Native<T>*>(native)->value;
  }
};

template <IsClass T>
struct Arg<T&> {
  using Storage = T*;
  static Expect<Storage> read(napi_env env, napi_value value) { return ClassRef<T>::read(env, value); }
  static T& pass(Storage stored) { return *stored; }
};
template <IsClass T>
struct Arg<const T&> {
  using Storage = T*;
  static Expect<Storage> read(napi_env env, napi_value value) { return ClassRef<T>::read(env, value); }
  static const T& pass(Storage stored) { return *stored; }
};

// A class instance as a result: a new instance owning the value.
template <IsClass T>
struct Convert<T> {
  static Expect<napi_value> write(napi_env env, T value) {
    return new_instance(env, ClassTraits<T>::js_name, std::make_unique<Native<T>>(std::move(value)), &kClassTag<T>);
  }
};

// ---- members -------------------------------------------------------------------

struct ClassMember {
  std::string name;
  napi_callback method = nullptr;
  napi_callback getter = nullptr;
  napi_callback setter = nullptr;
  bool is_static = false;
};

template <auto F>
napi_value method_callback(napi_env env, napi_callback_info info) noexcept {
  using S = Signature<decltype(F)>;
  using T = std::remove_cvref_t<std::tuple_element_t<0, typename S::Args>>;
  return guarded(env, ClassTraits<T>::js_name, [&]() -> Expect<napi_value> {
    napi_value self = nullptr;
    auto argv = fetch_args<S::arity - 1>(env, info, &self);
    if (!argv) return std::unexpected(std::move(argv.error()));
    BindingError failure;
    T* native = unwrap_this<T>(env, self, failure);
    if (native == nullptr) return std::unexpected(std::move(failure));
    return call_with<F, 1>(env, argv->data(), *native);
  });
}

// An instance method `F(T&, args...)` or `F(const T&, args...)`, or a member function of T.
template <auto F>
ClassMember method(std::string_view name) {
  return ClassMember{.name = std::string(name), .method = &method_callback<F>};
}

// A getter `G(const T&)` and optionally a setter `S(T&, value)`.
template <auto G, auto S = nullptr>
ClassMember accessor(std::string_view name) {
  ClassMember member{.name = std::string(name), .getter = &method_callback<G>};
  if constexpr (!std::is_null_pointer_v<decltype(S)>) member.setter = &method_callback<S>;
  return member;
}

// A static method: a plain function, often returning a new instance.
template <auto F>
ClassMember static_method(std::string_view name) {
  return ClassMember{.name = std::string(name), .method = &function_callback<F>, .is_static = true};
}

// ---- the class -------------------------------------------------------------------

template <IsClass T, auto Ctor>
napi_value constructor_callback(napi_env env, napi_callback_info info) noexcept {
  return guarded(env, ClassTraits<T>::js_name, [&]() -> Expect<napi_value> {
    using S = Signature<decltype(Ctor)>;
    napi_value self = nullptr;
    auto argv = fetch_args<S::arity>(env, info, &self);
    if (!argv) return std::unexpected(std::move(argv.error()));
    if (std::unique_ptr<NativeBase> adopted = take_adopted_native(&kClassTag<T>)) {
      if (const napi_status s = wrap_native(env, self, std::move(adopted), &kClassTag<T>); s != napi_ok)
        return error(s, "Failed to wrap native object of class `" + std::string(ClassTraits<T>::js_name) + "`");
      return self;
    }
    napi_value new_target = nullptr;
    if (napi_get_new_target(env, info, &new_target) != napi_ok || new_target == nullptr) {
      // Called as a plain function `this` is the global object or undefined: never wrap that.
      return error(napi_generic_failure,
                   "Class constructor " + std::string(ClassTraits<T>::js_name) + " cannot be invoked without 'new'");
    }
    Expect<std::unique_ptr<NativeBase>> made = [&]<std::size_t... I>(std::index_sequence<I...>)
        -> Expect<std::unique_ptr<NativeBase>> {
      using Args = typename S::Args;
      auto args = read_args<Args>(env, argv->data(), std::index_sequence<I...>{});
      if (!args) return std::unexpected(std::move(args.error()));
      auto value = Ctor(Arg<std::tuple_element_t<I, Args>>::pass(std::get<I>(*args))...);
      if constexpr (IsExpected<decltype(value)>::value) {
        if (!value) return error(napi_generic_failure, std::move(value.error()));
        return std::make_unique<Native<T>>(std::move(*value));
      } else {
        return std::make_unique<Native<T>>(std::move(value));
      }
    }(std::make_index_sequence<S::arity>{});
    if (!made) return std::unexpected(std::move(made.error()));
    if (const napi_status s = wrap_native(env, self, std::move(*made), &kClassTag<T>); s != napi_ok)
      return error(s, "Failed to wrap native object of class `" + std::string(ClassTraits<T>::js_name) + "`");
    return self;
  });
}

napi_status attach_class(napi_env env, napi_value exports, std::string_view js_name, napi_callback constructor,
                         const std::vector<ClassMember>& members);

// One exported class: T's native built by `Ctor(args...)` (returning T or a
// support::Result<T>), with its methods, accessors and static methods.
template <IsClass T, auto Ctor>
ExportEntry def_class(std::initializer_list<ClassMember> members) {
  return ExportEntry{std::string(ClassTraits<T>::js_name),
                     [members = std::vector<ClassMember>(members)](napi_env env, napi_value exports,
                                                                   std::string_view js_name) {
                       return attach_class(env, exports, js_name, &constructor_callback<T, Ctor>, members);
                     }};
}

}  // namespace binding
