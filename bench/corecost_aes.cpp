// The block cipher's cost: the portable one in every build, so native and WebAssembly run the
// same code (a native build's own cipher may be OpenSSL's).

#include "aesblock.h"
#include "corecost.h"

#include <random>
#include <vector>

namespace servoprog::bench {

CoreCost aesMegabytesPerSecond() {
    // 192 KiB: about the text of a whole 64 KB flash image, the largest firmware there is.
    std::vector<std::uint8_t> plain(192 * 1024);
    std::mt19937 random(1);
    for (auto& b : plain)
        b = static_cast<std::uint8_t>(random());
    const std::uint8_t key[16] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                                  0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
    const std::uint8_t iv[16] = {};
    std::vector<std::uint8_t> encrypted(plain.size());
    std::vector<std::uint8_t> decrypted(plain.size());
    CoreCost cost;
    if (!aesblock::run(16, true, true, key, iv, plain.data(), plain.size(), encrypted.data())) {
        cost.why = "encryption failed";
        return cost;
    }
    bool allGood = true;
    const double perRun = cpuSecondsPerRun(
        [&] {
            allGood = aesblock::run(16, true, false, key, iv, encrypted.data(), encrypted.size(),
                                    decrypted.data()) &&
                      allGood;
        },
        0.5);
    if (!allGood || decrypted != plain) {
        cost.why = "decryption did not give the plain text back";
        return cost;
    }
    cost.right = true;
    cost.value = double(plain.size()) / 1e6 / perRun;
    return cost;
}

} // namespace servoprog::bench
