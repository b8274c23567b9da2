#pragma once

#include <expected>
#include <string>

namespace support {

// A core operation either yields its value or an error text meant for the caller.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace support
