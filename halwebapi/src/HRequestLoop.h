// One request of the standard-input protocol: "COMMAND[ ARGUMENTS]" in,
// one JSON reply (or JSON error object) out.
#pragma once

#include <string>

namespace Halvex {

class HRequestLoop {
public:
    // The reply text for one request. "exit" ends the process instead.
    std::string handle(const std::string &request);
};

} // namespace Halvex
