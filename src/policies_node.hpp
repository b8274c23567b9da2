#pragma once

// The policy side of the JavaScript API: the PolicyContext class and the
// contexts read from JavaScript arguments.

#include <optional>
#include <string>

#include "binding/class.hpp"
#include "build.hpp"
#include "node.hpp"
#include "policies.hpp"

template <>
struct binding::ClassTraits<policies::PolicyContext> {
  static constexpr std::string_view js_name = "PolicyContext";
  static constexpr std::string_view native_name = "PolicyContextNapi";
};

namespace node {

// The optional context argument of retrieveTools: absent, or any object read
// through its "systemPolicy", "mcpPolicy" and "perTool" properties (a
// PolicyContext instance answers through its accessors).
struct OptionalPolicyContext {
  std::optional<PolicyContextJs> given;
};

// The catalog argument of retrieveTools. A catalog index ({"tools", "files"})
// is read straight into the files retrieval reads: every other part of it is
// checked as a JSON value would be, but nothing of it is built. Any other
// value is converted whole.
struct CatalogArgument {
  std::optional<build::CatalogIndex> index;
  JsonValue value;
};

// Given names that parse override the runtime defaults; other names and
// per-tool entries are dropped.
policies::PolicyContext ctx_from_js_object(const PolicyContextJs& js);

// The context of the runtime defaults when nothing was given.
policies::PolicyContext ctx_from_any(const OptionalPolicyContext& context);

policies::PolicyContext make_policy_context(std::optional<std::string> system_policy,
                                            std::optional<std::string> mcp_policy);

std::string policy_context_system_policy(const policies::PolicyContext& context);
void set_policy_context_system_policy(policies::PolicyContext& context, std::string name);
std::string policy_context_mcp_policy(const policies::PolicyContext& context);
void set_policy_context_mcp_policy(policies::PolicyContext& context, std::string name);
binding::StringMap<std::string> policy_context_per_tool(const policies::PolicyContext& context);
void set_policy_context_per_tool(policies::PolicyContext& context, binding::StringMap<std::string> per_tool);

}  // namespace node

template <>
struct binding::Convert<node::CatalogArgument> {
  static Expect<node::CatalogArgument> read(napi_env env, napi_value value);
};

template <>
struct binding::Convert<node::OptionalPolicyContext> {
  static Expect<node::OptionalPolicyContext> read(napi_env env, napi_value value);
};
