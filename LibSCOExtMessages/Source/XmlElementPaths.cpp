/*
 * Builds the dotted property-tree paths of the protocol document, each one extending an earlier
 * path from the root name down. In-file dynamic initialisation runs in definition order, so each
 * path may use those above it.
 */
#include "LibSCOExtMessages/Source/XmlElementPaths.h"

namespace zarn {
namespace sco {
namespace pos {

const std::string SCO_element = "ZARN_SCO";
const std::string version_element = SCO_element + ".interface_version";
const std::string message_element = SCO_element + ".message";
const std::string message_id_element = message_element + ".id";
const std::string message_ref_id_element = message_element + ".ref_id";
const std::string type_element = message_element + ".type";
const std::string parameters_element = message_element + ".parameters";
const std::string response_element = SCO_element + ".response";
const std::string response_id_element = response_element + ".id";
const std::string result_element = response_element + ".result";
const std::string response_parameters_element = response_element + ".parameters";
// The closing tag of the root element, used as the end-of-document delimiter.
const std::string SCO_element_end_tag = "</" + SCO_element + ">";

} // namespace pos
} // namespace sco
} // namespace zarn
