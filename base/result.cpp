/*
 * Turns an IoError into readable text: fixed phrases for the two non-errno kinds, otherwise the
 * errno's description and number.
 */
#include "base/result.h"

#include <cerrno>
#include <cstring>

IoError IoError::last() { return IoError::os(errno); }

std::string IoError::text() const {
    if (kind == Kind::NotAFolder) return "not a folder";
    if (kind == Kind::InvalidInput) return "invalid input parameter";
    // strerrordesc_np gives the English description whatever the locale.
    const char* desc = strerrordesc_np(code);
    // desc may be null, so a fallback phrase stands in.
    std::string out = desc ? desc : "Unknown error";
    out += " (os error ";
    out += std::to_string(code);
    out += ")";
    return out;
}
