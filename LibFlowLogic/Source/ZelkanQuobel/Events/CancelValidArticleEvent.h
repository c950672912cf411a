#pragma once

#include <string>

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The POS cancelled a scanned article.
struct CancelValidArticleEvent : boost::statechart::event<CancelValidArticleEvent>
{
    explicit CancelValidArticleEvent(const std::string& barcode = std::string()) : barcode(barcode) {}

    std::string barcode;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
