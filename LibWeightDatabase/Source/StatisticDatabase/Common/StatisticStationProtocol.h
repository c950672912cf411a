#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn {
namespace sco {

// The line protocol between statistic stations: requests and replies are
// lines ending in "\r\n", words separated by one blank; a list reply ends
// with the line "endofdata". Only bytes here: no sockets, no store.
class StatisticStationProtocol
{
public:
    static const char* const kDelimiter;  // "\r\n"
    static const char* const kEndOfData;  // "endofdata"
    static const size_t kMaxBarcodeBytes = 128;

    // White space: blank, tab, carriage return, line feed, vertical tab, form feed.
    static bool isSpace(char c);
    static std::string trim(const std::string& text);
    // Cut at every white-space character, not compressed: two separators in a
    // row give an empty word between them; every text gives at least one word.
    static std::vector<std::string> splitWords(const std::string& line);

    // A whole decimal int32: an optional sign and digits, nothing else.
    static bool parseWeight(const std::string& word, int32_t& weight);
    // A decimal floating-point number, the whole word.
    static bool parseVersion(const std::string& word, float& version);
    // What a client may put on a line: 1 to 128 bytes, none of them white
    // space, a control character below 0x21 or DEL.
    static bool isSendableBarcode(const std::string& barcode);

    // A request that changes the master's store ("update", "updateoutofrange",
    // "remove"), by its command word.
    static bool isWriteRequest(const std::string& line);

    // Requests, terminator included.
    static std::string getRequest(const std::string& barcode);
    static std::string updateRequest(const std::string& barcode, int32_t weight);
    static std::string updateOutOfRangeRequest(const std::string& barcode, int32_t weight);
    static std::string removeRequest(const std::string& barcode);
    static std::string getVersionRequest();
    static std::string getAllRequest(const std::string& timestamp);

    // Reply lines, terminator included.
    static std::string weightLine(int32_t weight, int32_t deviation);
    static std::string sampleLine(const std::string& barcode, int32_t weight);
    // Shortest general form, at most six significant digits: 1.0 is "1".
    static std::string versionLine(double version);
    static std::string endOfDataLine();
};

} // namespace sco
} // namespace zarn
