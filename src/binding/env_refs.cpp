/*
 * Keeps host values per environment under string names in one process-wide table guarded by a
 * mutex. The first keep for an environment creates its name map and registers a cleanup hook,
 * which drops that map when the environment is torn down. Lookups copy the reference under the
 * lock and resolve it to a value outside the lock.
 */
#include "binding/env_refs.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace binding {

namespace {

struct EnvRefs {
  std::unordered_map<std::string, napi_ref> by_name;
};

struct RefTable {
  std::mutex mutex;
  std::unordered_map<napi_env, EnvRefs*> by_env;
};

RefTable& ref_table() {
  static RefTable* instance = new RefTable();
  return *instance;
}

void forget_env(void* data) {
  auto* refs = static_cast<EnvRefs*>(data);
  RefTable& t = ref_table();
  {
    std::lock_guard lock(t.mutex);
    // The hook receives only the map pointer, not the environment, so the entry is found by its
    // value.
    std::erase_if(t.by_env, [&](const auto& entry) { return entry.second == refs; });
  }
  // The references die with the environment itself.
  delete refs;
}

}  // namespace

napi_status keep_env_ref(napi_env env, std::string_view name, napi_value value) {
  napi_ref ref;
  if (const napi_status s = napi_create_reference(env, value, 1, &ref); s != napi_ok) return s;
  RefTable& t = ref_table();
  std::lock_guard lock(t.mutex);
  // operator[] adds a null slot for an unseen environment, which marks the first keep.
  EnvRefs*& refs = t.by_env[env];
  if (refs == nullptr) {
    refs = new EnvRefs();
    if (const napi_status s = napi_add_env_cleanup_hook(env, &forget_env, refs); s != napi_ok) return s;
  }
  // Keeping a name again replaces the stored reference.
  refs->by_name[std::string(name)] = ref;
  return napi_ok;
}

napi_value find_env_ref(napi_env env, std::string_view name) {
  napi_ref ref = nullptr;
  {
    RefTable& t = ref_table();
    std::lock_guard lock(t.mutex);
    if (const auto it = t.by_env.find(env); it != t.by_env.end()) {
      if (const auto r = it->second->by_name.find(std::string(name)); r != it->second->by_name.end()) ref = r->second;
    }
  }
  napi_value value = nullptr;
  if (ref == nullptr || napi_get_reference_value(env, ref, &value) != napi_ok) return nullptr;
  return value;
}

}  // namespace binding
