#pragma once

// Shared by the parser's corpus test and its libFuzzer entry point: one input
// is parsed whole and split at places the input itself chooses; both must end
// with everything parsed that can be, and give the same reports.

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "LibControlBoard/Source/MK2/MK2Parser.h"
#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {
namespace test {

class TextObserver : public ControlBoardObserverInterface
{
public:
    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override
    {
        m_text += "s" + std::to_string(sensor) + "=" + std::to_string(state) + ";";
    }
    void notifyControlBoardStatus(const ControlBoardTypes::SensorStateType& status) override
    {
        m_text += "b" + std::to_string(status) + ";";
    }
    std::string m_text;
};

struct ParseResult
{
    std::string reports;
    std::string callbacks;
    int lastResponse = 0;
    std::size_t steps = 0;
};

// Feeds the chunks; every parse loop must end.
inline ParseResult parseChunks(const std::string& machineType, const std::vector<std::vector<unsigned char>>& chunks)
{
    ParseResult result;
    TextObserver observer;
    ControlBoardTiming timing;
    timing.startupQuietPeriod = std::chrono::milliseconds(3600000); // no start-up report inside a run
    auto parser = std::make_shared<MK2Parser>(std::vector<ControlBoardObserverInterface*>{&observer}, timing);
    parser->setMachineType(machineType);
    parser->setControllerCallbackFunction(
        [&result](ControllerCallbackCommand::CommandType command) { result.callbacks += std::to_string(command); });
    std::size_t total = 0;
    for (const auto& chunk : chunks)
    {
        total += chunk.size();
        parser->add(chunk, static_cast<unsigned>(chunk.size()));
        while (!parser->parse())
        {
            // Every step that returns false consumes at least one byte.
            if (++result.steps > total)
            {
                result.reports = "STALLED";
                return result;
            }
        }
    }
    result.reports = observer.m_text;
    result.lastResponse = parser->getLastResponse();
    return result;
}

// Waits until the shared event loop has run what a parser left on it (its
// timer is released there, and the cancel queues the aborted wait behind it):
// an input ends with all it allocated freed, so the fuzzer's leak check after
// an input does not run for nothing.
inline void settleIoService()
{
    for (int round = 0; round < 2; ++round)
    {
        std::promise<void> done;
        IoService::getInstance()->getIoService().post([&done] { done.set_value(); });
        done.get_future().wait();
    }
}

// Byte 0 picks the machine type, byte 1 seeds the split points.
inline bool checkInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
    {
        return true;
    }
    const std::string machineType = (data[0] & 1) ? "VN" : "QB";
    uint32_t seed = data[1] | 1u;
    const std::vector<unsigned char> input(data + 2, data + size);
    const ParseResult whole = parseChunks(machineType, {input});
    std::vector<std::vector<unsigned char>> chunks;
    for (std::size_t at = 0; at < input.size();)
    {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = 1 + (seed >> 16) % 7;
        const std::size_t end = std::min(input.size(), at + length);
        chunks.emplace_back(input.begin() + at, input.begin() + end);
        at = end;
    }
    const ParseResult split = parseChunks(machineType, chunks);
    settleIoService();
    return whole.reports != "STALLED" && whole.reports == split.reports && whole.callbacks == split.callbacks &&
           whole.lastResponse == split.lastResponse;
}

} // namespace test
} // namespace sco
} // namespace zarn
