// Feeds arbitrary bytes to the settings file converter, cut into blocks the input itself chooses,
// and aborts on the first check that fails (see SettingsChecks.h).
#include "fuzz/SettingsChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const char *fault = SettingsChecks::firstFault(input)) {
        std::fprintf(stderr, "settings converter: %s\n", fault);
        std::abort();
    }
    return 0;
}
