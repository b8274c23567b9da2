/*
 * Adds a line feed and writes the whole line to standard error.
 */
#include "support/warning.hpp"

#include <cstdio>

namespace support {

void warn_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace support
