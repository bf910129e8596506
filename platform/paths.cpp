#include "platform/paths.hpp"

namespace platform {

std::string processorFile(const std::string& dir, std::string_view name) {
    std::string p = dir;
    p += name;
    return p;
}

std::string backupName(const std::string& path) {
    auto slash = path.rfind(kSeparator);
    auto dot = path.rfind('.');
    std::string b = path;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        dot + 1 < path.size())
        b[dot + 1] = 'B';
    return b;
}

}  // namespace platform
