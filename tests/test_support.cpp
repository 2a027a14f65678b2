#include "test_support.h"

namespace vostry::test {

QString SharedFixturesDir() {
    return QStringLiteral(VOSTRY_SHARED_FIXTURES);
}

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/vostry-test-XXXXXX")) {}

} // namespace vostry::test
