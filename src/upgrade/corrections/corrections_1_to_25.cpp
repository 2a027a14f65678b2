// Corrections 1, 2, 4 to 8, 11 and 14 to 25.
#include "upgrade/corrections/corrections.h"

namespace vostry::upgrade {

std::map<int, CorrectionWork> CorrectionWork1To25() {
    return {};
}

} // namespace vostry::upgrade
