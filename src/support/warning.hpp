#pragma once

#include <string>

namespace support {

// Writes one warning line to standard error, with its line feed, in one write
// so that warnings from several threads never interleave inside a line.
void warn_line(std::string line);

}  // namespace support
