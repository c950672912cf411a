#pragma once

// What the message fuzz target does with one input; the corpus test runs the
// same on the seed corpus kept beside the target (corpus/XmlMessageFuzz/).

#include <cstddef>
#include <exception>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibSCOExtMessages/Source/XmlNestingDepth.h"

namespace zarn {
namespace sco {
namespace pos {
namespace fuzz {

inline std::size_t elementDepth(const boost::property_tree::ptree& tree)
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

// False when the nesting guard sees another depth than the XML reader reaches.
inline bool guardAgreesWithReader(const std::string& text)
{
    const std::size_t guarded = xmlNestingDepth(text, 1000);
    if (guarded > 64)
    {
        return true; // refused before parsing
    }
    std::istringstream input(text);
    boost::property_tree::ptree tree;
    try
    {
        boost::property_tree::read_xml(input, tree, boost::property_tree::xml_parser::trim_whitespace);
    }
    catch (const std::exception&)
    {
        return true;
    }
    return elementDepth(tree) == guarded;
}

// Reads the input as a message and, when accepted, writes it and asks it the
// readers' questions. Any input must end in a message or an exception.
inline void readAndWrite(const std::string& text)
{
    try
    {
        XmlMessage message(text);
        std::ostringstream out;
        out << message;
        message.getReadableMessage();
        message.getNodeValid(0, "opt_parameter");
        message.getOptionalStringParameter("article_barcode", "");
    }
    catch (const std::exception&)
    {
    }
}

} // namespace fuzz
} // namespace pos
} // namespace sco
} // namespace zarn
