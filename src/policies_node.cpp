#include "policies_node.hpp"

#include "binding/export.hpp"

namespace node {

namespace {

policies::PerToolPolicies parse_per_tool(const binding::StringMap<std::string>& names) {
  policies::PerToolPolicies out;
  for (const auto& [tool_id, name] : names) {
    if (const auto policy = policies::parse_tool_policy(name)) out.insert_or_assign(tool_id, *policy);
  }
  return out;
}

std::optional<policies::ToolPolicy> parse_optional(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return policies::parse_tool_policy(*name);
}

}  // namespace

policies::PolicyContext ctx_from_js_object(const PolicyContextJs& js) {
  return policies::PolicyContext::with_overrides(parse_optional(js.system_policy), parse_optional(js.mcp_policy),
                                                 js.per_tool ? parse_per_tool(*js.per_tool) : policies::PerToolPolicies{});
}

policies::PolicyContext ctx_from_any(const OptionalPolicyContext& context) {
  if (!context.given) return policies::policy_context_from_values(JsonValue::object());
  return ctx_from_js_object(*context.given);
}

policies::PolicyContext make_policy_context(std::optional<std::string> system_policy,
                                            std::optional<std::string> mcp_policy) {
  return policies::PolicyContext::with_overrides(parse_optional(system_policy), parse_optional(mcp_policy), {});
}

std::string policy_context_system_policy(const policies::PolicyContext& context) {
  return std::string(policies::policy_name(context.system_policy));
}

void set_policy_context_system_policy(policies::PolicyContext& context, std::string name) {
  if (const auto policy = policies::parse_tool_policy(name)) context.system_policy = *policy;
}

std::string policy_context_mcp_policy(const policies::PolicyContext& context) {
  return std::string(policies::policy_name(context.mcp_policy));
}

void set_policy_context_mcp_policy(policies::PolicyContext& context, std::string name) {
  if (const auto policy = policies::parse_tool_policy(name)) context.mcp_policy = *policy;
}

binding::StringMap<std::string> policy_context_per_tool(const policies::PolicyContext& context) {
  binding::StringMap<std::string> out;
  for (const auto& [tool_id, policy] : context.per_tool) out.emplace(tool_id, policies::policy_name(policy));
  return out;
}

void set_policy_context_per_tool(policies::PolicyContext& context, binding::StringMap<std::string> per_tool) {
  context.per_tool = parse_per_tool(per_tool);
}

namespace {

const binding::Exports policy_context_class{
    binding::def_class<policies::PolicyContext, &make_policy_context>({
        binding::accessor<&policy_context_mcp_policy, &set_policy_context_mcp_policy>("mcpPolicy"),
        binding::accessor<&policy_context_per_tool, &set_policy_context_per_tool>("perTool"),
        binding::accessor<&policy_context_system_policy, &set_policy_context_system_policy>("systemPolicy"),
    }),
};

}  // namespace

}  // namespace node

binding::Expect<node::OptionalPolicyContext> binding::Convert<node::OptionalPolicyContext>::read(napi_env env,
                                                                                                  napi_value value) {
  if (is_nullish(env, value)) return node::OptionalPolicyContext{};
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) == napi_ok && type == napi_object) {
    if (auto js = Convert<node::PolicyContextJs>::read(env, value)) return node::OptionalPolicyContext{std::move(*js)};
    // A host exception raised while reading (a throwing getter) still wins
    // when the error is thrown; the field's own message is not shown.
  }
  return error(napi_invalid_arg, "Value is none of these types `PolicyContextNapi`, `PolicyContextJs`, ");
}
