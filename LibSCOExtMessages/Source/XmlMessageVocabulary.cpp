// The vocabulary accessors of XmlMessage and the parameter and value texts
// they return.
#include "LibSCOExtMessages/Source/XmlMessage.h"

#include "LibSCOExtMessages/Source/XMLDefs.h"

namespace zarn {
namespace sco {
namespace pos {

namespace {

// Each entry of the parameter-name list becomes a constant in this file's unnamed namespace,
// holding the entry's text; the accessor argument is ignored on this pass, and both macro forms
// expand alike.
#define SCO_PARAMETER(accessor, constant, text) const std::string constant = text;
#define SCO_PARAMETER_XML(accessor, constant, text) const std::string constant = text;
#include "LibSCOExtMessages/Source/ParameterNameList.def"

// The same first pass over the value-text list: one string constant per entry, in the same unnamed
// namespace.
#define SCO_VALUE_TEXT(accessor, constant, text) const std::string constant = text;
#define SCO_VALUE_TEXT_XML(accessor, constant, text) const std::string constant = text;
#include "LibSCOExtMessages/Source/ValueTextList.def"

} // namespace

// Builds a const member of XmlMessage that returns a reference to the given constant, which is a
// namespace-scope object and so lives as long as the program.
#define SCO_VOCABULARY_ACCESSOR(accessor, constant)                                                                    \
    const std::string& XmlMessage::accessor() const                                                                    \
    {                                                                                                                  \
        return constant;                                                                                               \
    }

// Message types already have their constants in XMLDefs, so only accessors are made here, and the
// entry's text and versions fields go unused.
#define SCO_MESSAGE_TYPE(accessor, constant, text, versions) SCO_VOCABULARY_ACCESSOR(accessor, XMLDefs::constant)
#define SCO_MESSAGE_TYPE_XML(accessor, constant, text, versions) SCO_VOCABULARY_ACCESSOR(accessor, XMLDefs::constant)
#include "LibSCOExtMessages/Source/MessageTypeList.def"

// Second pass over the parameter list: each entry now yields an accessor returning the constant
// defined by the first pass.
#define SCO_PARAMETER(accessor, constant, text) SCO_VOCABULARY_ACCESSOR(accessor, constant)
#define SCO_PARAMETER_XML(accessor, constant, text) SCO_VOCABULARY_ACCESSOR(accessor, constant)
#include "LibSCOExtMessages/Source/ParameterNameList.def"

#define SCO_VALUE_TEXT(accessor, constant, text) SCO_VOCABULARY_ACCESSOR(accessor, constant)
#define SCO_VALUE_TEXT_XML(accessor, constant, text) SCO_VOCABULARY_ACCESSOR(accessor, constant)
#include "LibSCOExtMessages/Source/ValueTextList.def"

#undef SCO_VOCABULARY_ACCESSOR

} // namespace pos
} // namespace sco
} // namespace zarn
