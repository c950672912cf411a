/*
 * Holds one error record, whose category is fixed from the code at construction; the values keep
 * the order they were added in. The message id starts at 0.
 */
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"

namespace zarn {
namespace sco {

ExtendedErrorInfo::ExtendedErrorInfo(ExtendedErrorCode_t errorCode)
    : m_messageId(0), m_errorCode(errorCode), m_category(categoryOf(errorCode))
{
}

ExtendedErrorInfo::MessageIdCategory_t ExtendedErrorInfo::categoryOf(ExtendedErrorCode_t errorCode)
{
    // A code outside all three ranges, such as 150, gets category 0.
    if (errorCode >= 1 && errorCode <= 13)
    {
        return 1;
    }
    if (errorCode >= 100 && errorCode <= 104)
    {
        return 2;
    }
    if (errorCode >= 200 && errorCode <= 208)
    {
        return 3;
    }
    return 0;
}

void ExtendedErrorInfo::push_back(int32_t index, std::string value)
{
    m_values.emplace_back(index, std::move(value));
}

ExtendedErrorInfo::IndexedValues_t::const_iterator ExtendedErrorInfo::begin() const
{
    return m_values.begin();
}

ExtendedErrorInfo::IndexedValues_t::const_iterator ExtendedErrorInfo::end() const
{
    return m_values.end();
}

} // namespace sco
} // namespace zarn
