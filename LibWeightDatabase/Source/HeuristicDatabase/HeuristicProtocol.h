#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace weightDatabase {

// The words that pass between stations: "get <barcode>\n" answered by
// "<weight> <deviation>\r", "update <barcode> <weight>\n" and
// "remove <barcode>\n", neither answered.
namespace HeuristicProtocol {

const std::size_t kMaxWordLength = 256;
const std::size_t kMaxBarcodeLength = 128;

struct Request
{
    enum Command
    {
        GET,
        UPDATE,
        REMOVE,
        SPURIOUS
    };
    Command command = SPURIOUS;
    std::string word; // the command word as read
    std::string barcode;
    int weight = 0;
};

// The server's side: cuts a byte stream into requests, word by word, across
// any split of the stream. A request is complete only when all its words are.
class RequestReader
{
public:
    // False when the connection must be closed: a word over kMaxWordLength or
    // an update weight that is no 32-bit integer. Requests completed before
    // the fault are in out.
    bool feed(const char* data, std::size_t size, std::vector<Request>& out);
    // The stream ended: a word still being read is complete.
    bool pending() const { return !m_words.empty() || !m_word.empty(); }

private:
    bool wordDone(std::vector<Request>& out);

    std::string m_word;
    std::vector<std::string> m_words;
};

enum class ReplyState
{
    INCOMPLETE,
    COMPLETE,
    INVALID
};

// The client's side: two integers, white space before each; the white space
// after the second (the carriage return) completes it.
ReplyState parseReply(const std::string& bytes, int& weight, int& deviation);

bool parseInteger(const std::string& word, int& value);

// Non-empty, at most kMaxBarcodeLength bytes, no white space or control byte.
bool isSendableBarcode(const std::string& barcode);

std::string formatGet(const std::string& barcode);
std::string formatUpdate(const std::string& barcode, int weight);
std::string formatRemove(const std::string& barcode);
std::string formatReply(int weight, int deviation);

} // namespace HeuristicProtocol

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
