// Bytes from a curtain are outside input: the corpus of the fuzz target and
// random inputs must pass the parser, the scan decoding and the CAN
// reassembly without a crash or a hang.
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLightCurtain/Source/ConnectionTypes/CanMessageAssembler.h"
#include "LibLightCurtain/Test/fuzz/LightCurtainFuzzTarget.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

TEST(LightCurtainCorpusTest, CorpusAndRandomInputs)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    std::size_t files = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(LIGHT_CURTAIN_FUZZ_CORPUS))
    {
        std::ifstream in(entry.path().string(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzz::runOne(data.data(), data.size());
        ++files;
    }
    EXPECT_GE(files, 6u);
    std::mt19937 random(23);
    for (int i = 0; i < 1500; ++i)
    {
        std::vector<uint8_t> data(random() % 300);
        for (uint8_t& byte : data)
        {
            // Mostly frame letters, digits, blanks and CRs.
            static const char alphabet[] = "$DOQWSTI CN0123456789abcdefs\r\r\r";
            byte = (random() % 4 == 0) ? static_cast<uint8_t>(random()) : alphabet[random() % (sizeof(alphabet) - 1)];
        }
        fuzz::runOne(data.data(), data.size());
    }
}

TEST(LightCurtainCorpusTest, AssemblerKeepsForeignAndErrorFramesOut)
{
    CanMessageAssembler assembler(0x185);
    std::vector<uint8_t> message;
    CanFrame part;
    part.m_id = 0x185;
    part.m_length = 8;
    std::fill(part.m_data, part.m_data + 8, 'a');
    EXPECT_EQ(CanMessageAssembler::Collected, assembler.add(part, message));
    CanFrame foreign = part;
    foreign.m_id = 0x186;
    EXPECT_EQ(CanMessageAssembler::Ignored, assembler.add(foreign, message));
    CanFrame error = part;
    error.m_id = 0x185 | CanFrame::ErrorFlag;
    EXPECT_EQ(CanMessageAssembler::ErrorFrame, assembler.add(error, message));
    CanFrame end;
    end.m_id = 0x185;
    end.m_length = 12; // more than a frame holds counts as eight
    EXPECT_EQ(CanMessageAssembler::Collected, assembler.add(end, message));
    end.m_length = 0;
    ASSERT_EQ(CanMessageAssembler::Complete, assembler.add(end, message));
    EXPECT_EQ(17u, message.size());
    EXPECT_EQ(0x0D, message.back());
    EXPECT_EQ(0u, assembler.pending());
}

} // namespace
} // namespace sco
} // namespace zarn
