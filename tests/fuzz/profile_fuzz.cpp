// A JSON profile for import, WRITE or a production run: bytes of any shape, which give a block
// and its kind or are refused with a reason.
#include "fuzzcheck.h"
#include "jsontext.h"
#include "profile.h"
#include "profileexport.h"

#include <cstdint>
#include <optional>
#include <string>

using namespace servoprog;
using servoprog::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    std::string error;
    int kind = 0;
    const std::optional<ServoParams> block = importProfile(json, &error, &kind);
    if (!block) {
        check(!error.empty());
        check(kind == 0); // a refused profile tells no kind
        return 0;
    }
    check(kind == 3 || kind == 4);
    // Whatever a profile made of the block, its export gives that block back.
    std::string again;
    int againKind = 0;
    const std::optional<ServoParams> back = importProfile(
        jsonText(exportProfile(*block, kind), JsonStyle::Indented), &again, &againKind);
    check(back.has_value() && *back == *block && againKind == kind);
    return 0;
}
