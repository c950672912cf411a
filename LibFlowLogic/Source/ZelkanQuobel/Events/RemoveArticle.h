#pragma once

#include <string>

#include <boost/statechart/event.hpp>

namespace zarn {
namespace sco {
namespace flowLogic {

// The POS removed an article from the session.
struct RemoveArticle : boost::statechart::event<RemoveArticle>
{
    explicit RemoveArticle(const std::string& barcode = std::string()) : barcode(barcode) {}

    std::string barcode;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
