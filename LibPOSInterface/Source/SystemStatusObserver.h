#pragma once

#include "LibInterfaces/Source/SystemStatusObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the system monitor. With no message proxy yet, no
// status reaches the POS: every report keeps its empty default.
class SystemStatusObserver : public SystemStatusObserverInterface
{
public:
    ~SystemStatusObserver() override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
