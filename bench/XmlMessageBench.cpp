// Reading and writing of protocol documents: a typical "Valid article" request
// from the POS and an ack. Each is measured against plain Boost.PropertyTree
// reading and writing the same documents in the same run; the ratios at the
// end are what to compare between changes.
#include <benchmark/benchmark.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace {

using zarn::sco::pos::XmlMessage;

const std::string kValidArticle =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<ZARN_SCO><interface_version>5.0</interface_version><message><id>1041</id><type>Valid article</type>"
    "<parameters><article_barcode>7310865004703</article_barcode><article_name>Mellanmjolk 1,5% 1l</article_name>"
    "<weight_suppression>false</weight_suppression><weight_priced>false</weight_priced><weight>1030</weight>"
    "<weight_tolerance>MID</weight_tolerance><age>0</age><bypass>false</bypass><count>1</count>"
    "<low_weight>false</low_weight><accept>false</accept><attention>false</attention><age_level>0</age_level>"
    "<weight_range><min>980</min><max>1080</max></weight_range></parameters></message></ZARN_SCO>\n";

const std::string kAck = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<ZARN_SCO><interface_version>1.8</interface_version><response><id>1041</id>"
                         "<result>ack</result></response></ZARN_SCO>\n";

const std::string& documentOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? kValidArticle : kAck;
}

void labelOf(benchmark::State& state)
{
    state.SetLabel(state.range(0) == 0 ? "valid_article" : "ack");
}

namespace pt = boost::property_tree;

// The baseline of reading: the XML reader alone, as the model calls it.
void BM_PtreeRead(benchmark::State& state)
{
    const std::string& text = documentOf(state);
    for (auto _ : state)
    {
        std::istringstream in(text);
        pt::ptree tree;
        pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations());
    labelOf(state);
}

// The baseline of writing: the XML writer alone, on the tree of the same document.
void BM_PtreeWrite(benchmark::State& state)
{
    std::istringstream in(state.range(0) == 0 ? kValidArticle : kAck);
    pt::ptree tree;
    pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
    std::ostringstream out;
    for (auto _ : state)
    {
        out.str(std::string());
        pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
        benchmark::DoNotOptimize(out.tellp());
    }
    state.SetItemsProcessed(state.iterations());
    labelOf(state);
}

void BM_Read(benchmark::State& state)
{
    const std::string& text = documentOf(state);
    for (auto _ : state)
    {
        XmlMessage message(text);
        benchmark::DoNotOptimize(message.getId());
    }
    state.SetItemsProcessed(state.iterations());
    labelOf(state);
}

// Writes the message as a link sends it: the request as received, the ack as
// the link builds it.
void BM_Write(benchmark::State& state)
{
    XmlMessage message(documentOf(state));
    if (state.range(0) != 0)
    {
        message = XmlMessage();
        message.setType(message.getAckResponse());
        message.setId(1041);
    }
    std::ostringstream out;
    for (auto _ : state)
    {
        out.str(std::string());
        out << message;
        benchmark::DoNotOptimize(out.tellp());
    }
    state.SetItemsProcessed(state.iterations());
    labelOf(state);
}

BENCHMARK(BM_PtreeRead)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PtreeWrite)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Keeps the time per message of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Iteration)
            {
                m_nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        std::printf("\nmessages per second, and time per message relative to plain Boost.PropertyTree:\n");
        const char* const names[] = {"valid_article", "ack"};
        for (int doc = 0; doc < 2; ++doc)
        {
            for (const auto& pair : {std::make_pair("BM_Read", "BM_PtreeRead"), std::make_pair("BM_Write", "BM_PtreeWrite")})
            {
                const double ns = at(std::string(pair.first) + "/" + std::to_string(doc));
                const double plain = at(std::string(pair.second) + "/" + std::to_string(doc));
                if (plain > 0 && ns > 0)
                {
                    std::printf("  %-8s %-14s %12.0f msg/s   ratio to property tree %6.2f\n", pair.first + 3,
                                names[doc], 1e9 / ns, ns / plain);
                }
            }
        }
    }

private:
    double at(const std::string& name) const
    {
        const auto it = m_nanoseconds.find(name);
        return it == m_nanoseconds.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_nanoseconds;
};

} // namespace

int main(int argc, char** argv)
{
    // Below the reader's INFO line per message, which is then not even built.
    zarn::sco::Logger::setReportLevel(zarn::sco::Logger::WARNING);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
