// The module entry and the export table.

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "binding/env_refs.hpp"
#include "binding/error.hpp"
#include "binding/export.hpp"

namespace binding {

namespace {

struct ExportTable {
  std::shared_mutex mutex;
  std::vector<ExportEntry> entries;
};

// Built on first use: the registering static initialisers of other files may
// run before this file's own.
ExportTable& table() {
  static ExportTable* instance = new ExportTable();
  return *instance;
}

}  // namespace

Exports::Exports(std::initializer_list<ExportEntry> entries) {
  ExportTable& t = table();
  std::unique_lock lock(t.mutex);
  t.entries.insert(t.entries.end(), entries.begin(), entries.end());
}

napi_status attach_function(napi_env env, napi_value exports, std::string_view name, napi_callback callback) {
  napi_value function;
  if (const napi_status s = napi_create_function(env, name.data(), name.size(), callback, nullptr, &function);
      s != napi_ok)
    return s;
  napi_value key;
  if (const napi_status s = napi_create_string_utf8(env, name.data(), name.size(), &key); s != napi_ok) return s;
  return napi_set_property(env, exports, key, function);
}

napi_value register_module(napi_env env, napi_value exports) {
  // A second environment (a worker thread) waits until the first has finished.
  static std::mutex registration;
  std::lock_guard guard(registration);
  // JSON.parse builds large results (see Convert<JsonValue>::write); taken
  // now, so a later replacement of the global does not reach our results.
  napi_value global;
  napi_value json;
  napi_value parse;
  if (napi_get_global(env, &global) == napi_ok && napi_get_named_property(env, global, "JSON", &json) == napi_ok &&
      napi_get_named_property(env, json, "parse", &parse) == napi_ok) {
    keep_env_ref(env, kHostJsonParse, parse);
  }
  // So is the host's walker that checks JSON values without building them.
  prepare_host_checker(env);
  prepare_text_slicer(env);
  prepare_value_renderer(env);
  ExportTable& t = table();
  std::shared_lock lock(t.mutex);
  for (const ExportEntry& entry : t.entries) {
    if (const napi_status s = entry.create(env, exports, entry.name); s != napi_ok) {
      throw_error(env, BindingError{s, "Failed to register export `" + entry.name + "`"});
      return nullptr;
    }
  }
  return exports;
}

}  // namespace binding

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return binding::guarded(env, "module registration",
                          [&]() -> binding::Expect<napi_value> { return binding::register_module(env, exports); });
}
