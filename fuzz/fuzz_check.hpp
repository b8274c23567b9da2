#pragma once

// What every fuzz target shares: a check whose failure ends the run as a
// crash (libFuzzer keeps the input that caused it), and the entry point's
// signature.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define KELVO_FUZZ_TARGET(text) \
  static void fuzz_one(std::string_view text); \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size)); \
    return 0; \
  } \
  static void fuzz_one(std::string_view text)

#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)
