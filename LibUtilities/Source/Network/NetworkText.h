#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace zarn {
namespace sco {

// Texts the network links write to their logs and hand to their receivers.
class NetworkText
{
public:
    // Two lower-case hex digits a byte, e.g. "0d0a" for CR LF.
    static std::string hex(const std::string& bytes);
    // "category:value", e.g. "system:104".
    static std::string errorCode(const boost::system::error_code& error);
    // The text without leading and trailing white space.
    static std::string trimmed(const std::string& text);
};

} // namespace sco
} // namespace zarn
