// libFuzzer entry point of the message reader and writer (clang,
// -DSCO_FUZZ=ON). Any input must end in a message or an exception, and the
// nesting guard must see the depth that the XML reader reaches.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibSCOExtMessages/Source/XmlNestingDepth.h"

namespace {

std::size_t elementDepth(const boost::property_tree::ptree& tree)
{
    std::size_t deepest = 0;
    for (const auto& child : tree)
    {
        if (child.first != "<xmlattr>" && child.first != "<xmlcomment>")
        {
            const std::size_t depth = 1 + elementDepth(child.second);
            deepest = depth > deepest ? depth : deepest;
        }
    }
    return deepest;
}

void checkGuard(const std::string& text)
{
    const std::size_t guarded = zarn::sco::pos::xmlNestingDepth(text, 1000);
    if (guarded > 64)
    {
        return; // refused before parsing
    }
    std::istringstream input(text);
    boost::property_tree::ptree tree;
    try
    {
        boost::property_tree::read_xml(input, tree, boost::property_tree::xml_parser::trim_whitespace);
    }
    catch (const std::exception&)
    {
        return;
    }
    if (elementDepth(tree) != guarded)
    {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (zarn::sco::Logger::setReportLevel(zarn::sco::Logger::FATAL), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkGuard(text);
    try
    {
        zarn::sco::pos::XmlMessage message(text);
        std::ostringstream out;
        out << message;
        message.getReadableMessage();
        message.getNodeValid(0, "opt_parameter");
        message.getOptionalStringParameter("article_barcode", "");
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
