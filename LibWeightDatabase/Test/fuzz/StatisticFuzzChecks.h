#pragma once

// What must hold for any bytes given to the statistic protocol's parsers and
// to the text database reader; shared by the libFuzzer entry points and the
// unit tests that run a fixed corpus through them. A violated check traps.

#include <cstdint>
#include <string>
#include <vector>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticReplyCollector.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestDispatcher.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"

namespace zarn {
namespace sco {
namespace fuzz {

inline void require(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

// Every store call gets a barcode without white space and a weight that was
// a whole decimal int32 on the line.
class CheckingTarget : public StatisticRequestTarget
{
public:
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override
    {
        check(barcode);
        weights.assign(1, WeightDeviationType{500, 3});
        return true;
    }
    void update(const std::string& barcode, int weight) override
    {
        check(barcode);
        checkWeight(weight);
    }
    void updateOutOfRange(const std::string& barcode, int weight) override
    {
        check(barcode);
        checkWeight(weight);
    }
    bool remove(const std::string& barcode) override
    {
        check(barcode);
        return true;
    }
    bool getArticleWeights(const std::string&, const std::string& barcode, StatisticWeightList& weights) override
    {
        require(barcode.empty());
        weights["73"] = {1, 2};
        return true;
    }

    std::string line;

private:
    static void check(const std::string& barcode)
    {
        for (char c : barcode)
        {
            require(!StatisticStationProtocol::isSpace(c));
        }
    }
    void checkWeight(int weight) const
    {
        // The weight is the last word of the line, written back unchanged.
        const std::vector<std::string> words = StatisticStationProtocol::splitWords(StatisticStationProtocol::trim(line));
        int32_t read = 0;
        require(StatisticStationProtocol::parseWeight(words.back(), read) && read == weight);
    }
};

// One received line through the master's dispatcher: a reply, if any, is
// whole lines.
inline void checkDispatcher(const std::string& line)
{
    CheckingTarget target;
    target.line = line;
    StatisticRequestDispatcher dispatcher(target, 1.0);
    const std::string reply = dispatcher.dispatch(line, "fuzz");
    require(reply.empty() || reply.substr(reply.size() - 2) == "\r\n");
}

// Reply bytes, cut at "\r\n" as the client's connection does, through the
// client's collectors: what they hand on was read.
inline void checkReplyCollector(const std::string& bytes)
{
    StatisticReplyCollector get = StatisticReplyCollector::forGet("get 1\r\n");
    StatisticReplyCollector all = StatisticReplyCollector::forGetAll("getall 19700101_000000\r\n");
    StatisticReplyCollector version = StatisticReplyCollector::forGetVersion("getversion\r\n");
    size_t start = 0;
    while (start <= bytes.size())
    {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
        {
            end = bytes.size();
        }
        const std::vector<std::string> words =
            StatisticStationProtocol::splitWords(StatisticStationProtocol::trim(bytes.substr(start, end - start)));
        get.feed(words);
        all.feed(words);
        version.feed(words);
        start = end + 2;
    }
    require(get.weights().size() == get.replies().size());
    size_t samples = 0;
    for (const auto& entry : all.samples())
    {
        require(!entry.first.empty());
        samples += entry.second.size();
    }
    require(samples == all.replies().size());
    float value = 0.0F;
    require(!version.version(value) || version.replies().size() == 1);
}

} // namespace fuzz
} // namespace sco
} // namespace zarn
