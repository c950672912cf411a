/*
 * Lists, for each of the two MKII IO boards, which bit of its status byte carries which input,
 * with a readable name. The driver walks this table at start to report every known input.
 */
#include "LibControlBoard/Source/MK2/IOBox.h"

namespace zarn {
namespace sco {

using namespace ControlBoardTypes;

// IOBI_1 comes first, then IOBI_2. The second board has no input on bits 4 and 5.
const std::vector<IOBox> IOBox::IOBoxes = {
    {IOBox::IOBI_1,
     {{0, SI_exit_bottom_1_belt_begin, "exit bottom 1 belt begin"},
      {1, SI_exit_bottom_1_belt_end, "exit bottom 1 belt end"},
      {2, SI_exit_bottom_2_belt_begin, "exit bottom 2 belt begin"},
      {3, SI_exit_bottom_2_belt_end, "exit bottom 2 belt end"},
      {4, SI_divider_arm_right, "divider arm right"},
      {5, SI_divider_arm_left, "divider arm left"},
      {6, SI_hardware_setting_1, "hardware setting_1"},
      {7, SI_hardware_setting_2, "hardware setting_2"}}},
    {IOBox::IOBI_2,
     {{0, SI_reference_arm_up, "reference arm up"},
      {1, SI_reference_arm_down, "reference arm down"},
      {2, SI_scale_belt, "scale belt"},
      {3, SI_infeed_belt, "infeed belt"},
      {6, SI_exit_bottom_1_belt_angled, "exit bottom 1 belt angled"},
      {7, SI_exit_bottom_2_belt_angled, "exit bottom 2 belt angled"}}}};

} // namespace sco
} // namespace zarn
