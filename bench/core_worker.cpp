// Measures the core's own costs once and prints them, one line each: "name value", or "name !
// why" when the code gave a wrong result (exit status 1). bench_core_wasm runs it natively and
// under node.

#include "aesblock.h"
#include "corecost.h"

#include <cstdio>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

/// False when the figure is wrong.
bool print(const char* name, const CoreCost& cost) {
    if (cost.right)
        std::printf("%s %.6f\n", name, cost.value);
    else
        std::printf("%s ! %s\n", name, cost.why.c_str());
    return cost.right;
}

} // namespace

int main() {
    std::printf("aes-backend %s\n", aesblock::backendName());
    const bool exchange = print("exchange-us", exchangeMicroseconds());
    const bool aes = print("aes-mbps", aesMegabytesPerSecond());
    return exchange && aes ? 0 : 1;
}
