#pragma once

#include <string>

namespace zarn {
namespace sco {
namespace pos {

// Dotted property-tree paths of the document's elements ("." separates element
// names, so no element name may contain one). Built during static
// initialisation from the root name.
extern const std::string SCO_element;                 // "ZARN_SCO"
extern const std::string version_element;             // ZARN_SCO.interface_version
extern const std::string message_element;             // ZARN_SCO.message
extern const std::string message_id_element;          // ZARN_SCO.message.id
extern const std::string message_ref_id_element;      // ZARN_SCO.message.ref_id
extern const std::string type_element;                // ZARN_SCO.message.type
extern const std::string parameters_element;          // ZARN_SCO.message.parameters
extern const std::string response_element;            // ZARN_SCO.response
extern const std::string response_id_element;         // ZARN_SCO.response.id
extern const std::string result_element;              // ZARN_SCO.response.result
extern const std::string response_parameters_element; // ZARN_SCO.response.parameters
extern const std::string SCO_element_end_tag;         // "</ZARN_SCO>": ends every document

} // namespace pos
} // namespace sco
} // namespace zarn
