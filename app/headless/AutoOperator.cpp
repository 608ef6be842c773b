#include "AutoOperator.h"

#include <string>

namespace qvm {

AutoOperator::AutoOperator(HeadlessHost& host, ExchangeArea& exchange, OperatorControls& controls,
                           std::optional<int> slave)
    : host_(host), exchange_(exchange), controls_(controls), slave_(slave) {}

HeadlessHost::Events AutoOperator::Events() {
    return {[this] { SearchEnabled(); }, [this] { StartEnabled(); }};
}

void AutoOperator::SearchEnabled() {
    if (slave_) {
        host_.SetAdrBoxText(std::to_string(*slave_));
        PressStart();
    } else if (!searchPressed_) {
        searchPressed_ = true;
        exchange_.RequestSearch();
    }
}

void AutoOperator::StartEnabled() { PressStart(); }

void AutoOperator::PressStart() {
    if (!controls_.Started())
        controls_.Start(host_.AdrBoxText());
}

} // namespace qvm
