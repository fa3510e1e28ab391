// Feeds arbitrary bytes to the settings file converter and checks what every output must be:
// a UTF-8 mark, valid UTF-8, every line ended by CR LF with no CR or LF alone, a fixed point of the
// conversion, and in Tournaments.xml no BreakLevels tag left.
#include "core/TextCodecs.h"
#include "importers/SettingsConverter.h"
#include "importers/SettingsFileImporter.h"

#include <cstdio>
#include <cstdlib>

static void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "settings converter: %s\n", what);
        std::abort();
    }
}

static void checkLineEnds(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            require(i + 1 < bytes.size() && bytes[i + 1] == '\n', "CR without LF");
        if (bytes[i] == '\n')
            require(i > 0 && bytes[i - 1] == '\r', "LF without CR");
    }
    require(bytes.size() == 3 || bytes.endsWith("\r\n"), "last line without CR LF");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool rename : {false, true}) {
        const QByteArray output = convertSettingsFile(input, rename);
        require(output.startsWith("\xEF\xBB\xBF"), "no UTF-8 mark");
        require(Utf8::isValid(output.constData() + 3, output.size() - 3), "invalid UTF-8");
        checkLineEnds(output);
        require(convertSettingsFile(output, rename) == output, "not a fixed point");
        if (rename)
            require(!output.contains("<BreakLevels>") && !output.contains("</BreakLevels>"),
                    "BreakLevels tag left");
    }
    return 0;
}
