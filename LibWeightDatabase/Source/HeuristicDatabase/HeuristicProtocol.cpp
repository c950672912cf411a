/*
 * Implements the protocol's readers and formatters. RequestReader splits a stream on white space
 * and groups the words into requests. parseReply reads the two integers of a reply from a buffer
 * that may be cut short. Both use parseInteger for numbers and the same six white-space bytes as
 * separators.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicProtocol.h"

#include <climits>
#include <cstdint>

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace HeuristicProtocol {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

bool parseInteger(const std::string& word, int& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+'))
    {
        negative = word[i] == '-';
        ++i;
    }
    // An empty word, or a sign with no digits after it, is no number.
    if (i == word.size())
    {
        return false;
    }
    // Digits build up in 64 bits and stop once the total passes INT_MAX + 1. This still lets
    // "-2147483648" reach INT_MIN, while "2147483648" gets through the loop but fails the range
    // check after the sign.
    int64_t result = 0;
    for (; i < word.size(); ++i)
    {
        if (word[i] < '0' || word[i] > '9')
        {
            return false;
        }
        result = result * 10 + (word[i] - '0');
        if (result > static_cast<int64_t>(INT_MAX) + 1)
        {
            return false;
        }
    }
    result = negative ? -result : result;
    if (result > INT_MAX || result < INT_MIN)
    {
        return false;
    }
    value = static_cast<int>(result);
    return true;
}

bool RequestReader::wordDone(std::vector<Request>& out)
{
    m_words.push_back(m_word);
    m_word.clear();
    const std::string& command = m_words[0];
    // Unknown commands take two words, like get and remove, and are passed on as SPURIOUS with
    // their word and barcode.
    const std::size_t needed = command == "update" ? 3 : 2;
    if (m_words.size() < needed)
    {
        return true;
    }
    Request request;
    request.word = command;
    request.barcode = m_words[1];
    if (command == "get")
    {
        request.command = Request::GET;
    }
    else if (command == "remove")
    {
        request.command = Request::REMOVE;
    }
    else if (command == "update")
    {
        request.command = Request::UPDATE;
        // A weight that does not parse drops the whole request and makes feed fail.
        if (!parseInteger(m_words[2], request.weight))
        {
            m_words.clear();
            return false;
        }
    }
    m_words.clear();
    out.push_back(request);
    return true;
}

bool RequestReader::feed(const char* data, std::size_t size, std::vector<Request>& out)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = data[i];
        // A run of white space ends at most one word. A word still open when data ends stays in
        // m_word for the next feed.
        if (isSpace(c))
        {
            if (!m_word.empty() && !wordDone(out))
            {
                return false;
            }
            continue;
        }
        m_word.push_back(c);
        if (m_word.size() > kMaxWordLength)
        {
            return false;
        }
    }
    return true;
}

ReplyState parseReply(const std::string& bytes, int& weight, int& deviation)
{
    std::vector<std::string> words;
    std::string word;
    bool ended = false;
    for (char c : bytes)
    {
        if (isSpace(c))
        {
            if (!word.empty())
            {
                words.push_back(word);
                word.clear();
                // The second word followed by white space ends the reply; any bytes after it are
                // ignored.
                if (words.size() == 2)
                {
                    ended = true;
                    break;
                }
            }
            continue;
        }
        word.push_back(c);
        // A word over 12 bytes fails at once, without waiting for more bytes.
        if (word.size() > 12)
        {
            return ReplyState::INVALID;
        }
    }
    if (!word.empty())
    {
        words.push_back(word);
    }
    int values[2] = {0, 0};
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        // The last word may still be growing; a sign alone is no fault yet.
        const bool last = i + 1 == words.size() && !ended && i == words.size() - 1 && !word.empty();
        if (!parseInteger(words[i], values[i]) && !(last && (words[i] == "-" || words[i] == "+")))
        {
            return ReplyState::INVALID;
        }
    }
    if (!ended)
    {
        return ReplyState::INCOMPLETE;
    }
    weight = values[0];
    deviation = values[1];
    return ReplyState::COMPLETE;
}

bool isSendableBarcode(const std::string& barcode)
{
    if (barcode.empty() || barcode.size() > kMaxBarcodeLength)
    {
        return false;
    }
    for (char c : barcode)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Rejects the space, every control byte and DEL; bytes above 0x7F pass.
        if (byte <= 0x20 || byte == 0x7F)
        {
            return false;
        }
    }
    return true;
}

std::string formatGet(const std::string& barcode)
{
    return "get " + barcode + "\n";
}

std::string formatUpdate(const std::string& barcode, int weight)
{
    return "update " + barcode + " " + std::to_string(weight) + "\n";
}

std::string formatRemove(const std::string& barcode)
{
    return "remove " + barcode + "\n";
}

std::string formatReply(int weight, int deviation)
{
    // The carriage return is the white space that parseReply needs to call a reply complete.
    return std::to_string(weight) + " " + std::to_string(deviation) + "\r";
}

} // namespace HeuristicProtocol
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
