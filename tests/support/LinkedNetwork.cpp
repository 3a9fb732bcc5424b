// Every test has the network side linked in: the sessions it runs use it without loading
// the module. A test of the module itself loads it over this with net::loadModule().
#include "net/Factory.h"

namespace {
const bool linked = [] {
    net::useFactory(zarnik_net_factory());
    return true;
}();
} // namespace
