/*
 * Keeps a process-wide record of the natives this code wrapped into JavaScript objects, with their
 * class tags, so unwrap_native accepts a pointer only while it is live and tagged for the asked
 * class. wrap_native records a native before napi_wrap and then hands ownership to the object,
 * whose finalizer forgets and deletes it. new_instance lends a ready native to the class
 * constructor through a per-thread slot, which constructor_callback empties through
 * take_adopted_native instead of reading arguments. attach_class defines the class, adds instance
 * methods to its prototype afterwards, keeps the constructor for new_instance and exports it.
 */
#include "binding/class.hpp"

#include <mutex>
#include <unordered_map>

#include "binding/env_refs.hpp"

namespace binding {

namespace {

// Natives we created and have not released yet, with their class tags. Checked
// before any unwrapped pointer is used, so a foreign or stale wrap is refused.
struct NativeRegistry {
  std::mutex mutex;
  std::unordered_map<NativeBase*, const void*> tags;
};

NativeRegistry& registry() {
  // Never destroyed, so the registry stays valid however late a finalizer calls forget_native.
  static NativeRegistry* instance = new NativeRegistry();
  return *instance;
}

// Where a class's constructor is kept in each environment.
std::string constructor_name(std::string_view js_name) {
  std::string name = "class ";
  name += js_name;
  return name;
}

struct Adoption {
  std::unique_ptr<NativeBase> native;
  const void* tag = nullptr;
};

// Per thread, and filled only while new_instance is inside napi_new_instance, so a constructor on
// another thread never sees it.
thread_local Adoption pending_adoption;

void finalize_native(napi_env, void* data, void*) {
  auto* native = static_cast<NativeBase*>(data);
  // Forgetting before deleting means the registry never holds a freed address that a later
  // allocation could reuse.
  forget_native(native);
  delete native;
}

}  // namespace

void remember_native(NativeBase* native, const void* tag) {
  NativeRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.tags[native] = tag;
}

void forget_native(NativeBase* native) {
  NativeRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.tags.erase(native);
}

bool native_has_tag(NativeBase* native, const void* tag) {
  NativeRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.tags.find(native);
  return it != r.tags.end() && it->second == tag;
}

NativeBase* unwrap_native(napi_env env, napi_value object, const void* tag, napi_status* status) {
  void* data = nullptr;
  *status = napi_unwrap(env, object, &data);
  if (*status != napi_ok) return nullptr;
  auto* native = static_cast<NativeBase*>(data);
  // An address this code never wrapped, already finalized, or tagged for another class is refused
  // as napi_invalid_arg.
  if (!native_has_tag(native, tag)) {
    *status = napi_invalid_arg;
    return nullptr;
  }
  return native;
}

napi_status wrap_native(napi_env env, napi_value object, std::unique_ptr<NativeBase> native, const void* tag) {
  NativeBase* raw = native.get();
  // Recorded before napi_wrap so the object is never unwrappable without an entry; on failure the
  // entry goes and the unique_ptr still deletes the native.
  remember_native(raw, tag);
  const napi_status s = napi_wrap(env, object, raw, &finalize_native, nullptr, nullptr);
  if (s != napi_ok) {
    forget_native(raw);
    return s;
  }
  // Ownership moves only after napi_wrap succeeds, since the finalizer now deletes it.
  native.release();  // owned by the JavaScript object now
  return napi_ok;
}

napi_status keep_constructor(napi_env env, std::string_view js_name, napi_value constructor) {
  return keep_env_ref(env, constructor_name(js_name), constructor);
}

std::unique_ptr<NativeBase> take_adopted_native(const void* tag) {
  // The tag must match, so a constructor of another class running inside this one cannot take the
  // native; the slot's tag is cleared along with it.
  if (!pending_adoption.native || pending_adoption.tag != tag) return nullptr;
  pending_adoption.tag = nullptr;
  return std::move(pending_adoption.native);
}

Expect<napi_value> new_instance(napi_env env, std::string_view js_name, std::unique_ptr<NativeBase> native,
                                const void* tag) {
  const napi_value constructor = find_env_ref(env, constructor_name(js_name));
  if (constructor == nullptr)
    return error(napi_generic_failure, "Failed to get constructor of class `" + std::string(js_name) + "`");
  pending_adoption = Adoption{std::move(native), tag};
  napi_value instance;
  const napi_status s = napi_new_instance(env, constructor, 0, nullptr, &instance);
  // Resetting the slot deletes the native when the constructor failed before taking it, for
  // example on bad arguments, and stops a later construction from adopting it.
  pending_adoption = Adoption{};
  if (s != napi_ok) return error(s, "Failed to create instance of class `" + std::string(js_name) + "`");
  return instance;
}

napi_status attach_class(napi_env env, napi_value exports, std::string_view js_name, napi_callback constructor,
                         const std::vector<ClassMember>& members) {
  const auto prototype_attributes =
      static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  // Instance methods are not declared with the class: the host would give them
  // a receiver check of its own ("Illegal invocation") before our unwrap could
  // report which native type was expected. They go on the prototype afterwards.
  std::vector<napi_property_descriptor> declared;
  std::vector<const ClassMember*> methods;
  for (const ClassMember& m : members) {
    // Static methods and all accessors are declared with the class; only non-static methods wait
    // for the prototype.
    if (m.method != nullptr && !m.is_static) {
      methods.push_back(&m);
      continue;
    }
    declared.push_back(napi_property_descriptor{
        .utf8name = m.name.c_str(),
        .name = nullptr,
        .method = m.method,
        .getter = m.getter,
        .setter = m.setter,
        .value = nullptr,
        .attributes = m.is_static ? napi_static : prototype_attributes,
        .data = nullptr,
    });
  }
  napi_value cls;
  if (const napi_status s = napi_define_class(env, js_name.data(), js_name.size(), constructor, nullptr,
                                              declared.size(), declared.data(), &cls);
      s != napi_ok)
    return s;
  if (!methods.empty()) {
    napi_value prototype_key;
    napi_value prototype;
    // The prototype is read as the class's "prototype" property, then each method is created as a
    // plain function and set there as a writable, enumerable, configurable value.
    if (const napi_status s = napi_create_string_utf8(env, "prototype", NAPI_AUTO_LENGTH, &prototype_key); s != napi_ok)
      return s;
    if (const napi_status s = napi_get_property(env, cls, prototype_key, &prototype); s != napi_ok) return s;
    std::vector<napi_property_descriptor> on_prototype;
    on_prototype.reserve(methods.size());
    for (const ClassMember* m : methods) {
      napi_value function;
      if (const napi_status s = napi_create_function(env, m->name.data(), m->name.size(), m->method, nullptr, &function);
          s != napi_ok)
        return s;
      on_prototype.push_back(napi_property_descriptor{
          .utf8name = m->name.c_str(),
          .name = nullptr,
          .method = nullptr,
          .getter = nullptr,
          .setter = nullptr,
          .value = function,
          .attributes = prototype_attributes,
          .data = nullptr,
      });
    }
    if (const napi_status s = napi_define_properties(env, prototype, on_prototype.size(), on_prototype.data());
        s != napi_ok)
      return s;
  }
  // Kept before exporting, so any later new_instance in this environment finds the constructor.
  if (const napi_status s = keep_constructor(env, js_name, cls); s != napi_ok) return s;
  napi_value key;
  if (const napi_status s = napi_create_string_utf8(env, js_name.data(), js_name.size(), &key); s != napi_ok) return s;
  return napi_set_property(env, exports, key, cls);
}

}  // namespace binding
