#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// Reports of the light curtains, by curtain id. They arrive on the thread that
// delivers a curtain's data, with the curtain's locks held: return quickly and
// do not call back into the light-curtain module.
class LightCurtainObserverInterface
{
public:
    virtual ~LightCurtainObserverInterface() {}

    virtual void notifyObjectEnter(int id) = 0;
    virtual void notifyObjectLeave(int id, uint16_t msBlocked) = 0;
    virtual void notifyObjectDetails(int id, uint16_t minPos, uint16_t height, uint16_t msBlocked, uint32_t minArea,
                                     uint32_t maxArea) = 0;
    virtual void notifyContourStored(int id, const std::string& fileName, const std::string& pictureFileName) = 0;
    virtual void notifyArticleHeightInfo(int id, int height) = 0;
    virtual void notifyRollingArticleDetected(int id) = 0;
};

} // namespace sco
} // namespace zarn
