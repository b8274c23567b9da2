#pragma once

// Values kept per environment (several per process with worker threads) under
// a name, for as long as the environment lives: class constructors, row
// builders.

#include <node_api.h>

#include <string_view>

namespace binding {

napi_status keep_env_ref(napi_env env, std::string_view name, napi_value value);

// The value kept under `name` in this environment, or nullptr.
napi_value find_env_ref(napi_env env, std::string_view name);

}  // namespace binding
