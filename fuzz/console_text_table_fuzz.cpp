// Text tables into the console's text library: the input is written as the
// table file <dir>/table.qm, loaded as a language would be, and every string
// id the window uses (1..120) and some either side is looked up; the texts
// are measured, converted and filled in as the window fills its setcap
// message (text 101). Seeds: the compiled tables of the five languages and a
// few small ones made by lrelease.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <QByteArray>
#include <QString>

#include "texts.hpp"

namespace {
volatile qsizetype sink;  // keeps the conversions from being optimised away
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char dir[] = "/tmp/console_text_fuzzXXXXXX";
    static const char* made = mkdtemp(dir);
    if (!made) return 0;
    static const QByteArray file = QByteArray(dir) + "/table.qm";
    std::FILE* f = std::fopen(file.constData(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    coaxconsole::TextLibrary texts;
    if (!texts.load(QString::fromLocal8Bit(dir), QStringLiteral("table"))) return 0;
    // the window's ids run from 1 to 120; a little either side
    qsizetype total = 0;
    for (int id = -1; id <= 200; ++id) {
        const QString text = texts.text(id);
        total += text.size() + text.toUtf8().size();
        if (id == 101) total += text.arg(QStringLiteral("setcap cap_net_raw+ep /usr/bin/coaxconsole")).size();
    }
    sink = total;
    return 0;
}
