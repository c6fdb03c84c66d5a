// libFuzzer target: random suppression arguments, read sizes and input go
// through the real pump and list, and the result must match the plain
// reference. Any difference aborts, so the fuzzer keeps the input.
#include "scripted_pump.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> arguments;
    std::vector<std::size_t> pieces;
    std::string input;
    if (!decode_case(data, size, arguments, pieces, input))
        return 0;
    const std::string difference = compare_with_reference(input, arguments, pieces);
    if (!difference.empty()) {
        std::fprintf(stderr, "pump and reference differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
