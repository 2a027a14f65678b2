// Corrections 3 and 26 to 50.
#include "upgrade/corrections/corrections.h"

namespace vostry::upgrade {

std::map<int, CorrectionWork> CorrectionWork3And26To50() {
    return {};
}

} // namespace vostry::upgrade
