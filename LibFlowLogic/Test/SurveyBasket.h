#pragma once

#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightToleranceType.h"

namespace zarn {
namespace sco {
namespace test {

// The honest basket of the most steps among 1,000,000 of the combination
// search survey's first model: 15 of its 16 articles in the weight, and more
// than 4,096 fitting sums. The tests and the benchmark share it.
inline std::vector<std::vector<WeightToleranceType>> surveyBasket()
{
    return {{{1124, 666}, {1071, 348}, {1185, 429}}, {{852, 210}, {880, 192}, {843, 147}},
            {{1161, 51}, {1122, 660}, {1117, 423}},  {{1836, 162}, {1761, 942}, {1918, 69}},
            {{1057, 264}, {1106, 33}, {1051, 162}},  {{1822, 141}, {1848, 702}, {1701, 678}},
            {{1500, 390}, {1401, 156}, {1610, 849}}, {{1146, 60}, {1096, 543}, {1040, 270}},
            {{261, 21}, {251, 15}, {253, 75}},       {{144, 72}, {162, 96}, {157, 72}},
            {{96, 18}, {109, 36}, {105, 39}},        {{475, 120}, {474, 276}, {483, 18}},
            {{159, 48}, {153, 30}, {164, 96}},       {{878, 417}, {851, 159}, {802, 285}},
            {{1329, 273}, {1373, 42}, {1282, 501}},  {{1040, 375}, {1066, 180}, {1085, 240}}};
}
const int kSurveyWeight = 15944;

} // namespace test
} // namespace sco
} // namespace zarn
