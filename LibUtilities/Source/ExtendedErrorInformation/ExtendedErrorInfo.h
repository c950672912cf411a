#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace sco {

// One explanation of a refusal (nak), an error message or an abuse alert to the
// POS. The producer fills it and files it with the ExtendedErrorInfoLogger; the
// link that sends the message binds it to the message id. The fields are open:
// producers write the description stream, senders read the whole text.
class ExtendedErrorInfo
{
public:
    typedef int32_t ExtendedErrorCode_t;
    // 1 abuse alert (codes 1..13), 2 error message (100..104), 3 nak (200..208),
    // 0 no category (never filed).
    typedef int32_t MessageIdCategory_t;
    typedef std::pair<int32_t, std::string> IndexedValue_t;
    typedef std::vector<IndexedValue_t> IndexedValues_t;

    explicit ExtendedErrorInfo(ExtendedErrorCode_t errorCode);

    static MessageIdCategory_t categoryOf(ExtendedErrorCode_t errorCode);

    void push_back(int32_t index, std::string value);

    // Writes the value as a stream would (integers in decimal).
    template <typename T>
    void push_back(int32_t index, const T& value)
    {
        std::ostringstream text;
        text << value;
        push_back(index, text.str());
    }

    IndexedValues_t::const_iterator begin() const;
    IndexedValues_t::const_iterator end() const;

    int32_t m_messageId;
    ExtendedErrorCode_t m_errorCode;
    MessageIdCategory_t m_category;
    std::ostringstream m_description;
    IndexedValues_t m_values; // in the order added; indexes are the producer's
};

} // namespace sco
} // namespace zarn
