#include "texts.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <iterator>

#include "coax/bytes.hpp"

namespace coaxconsole {

namespace {

// What lrelease writes: a fixed header, then blocks of tag, big-endian
// length and body. Only the messages block matters for id lookups; the hash
// and context blocks are indexes into it, and a table's dependencies are
// other files, which our tables never name.
constexpr std::uint8_t kTableHeader[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                           0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
constexpr std::uint8_t kMessagesBlock = 0x69;

// Items of one message, each a tag and (but for the end) a length and body.
constexpr std::uint8_t kItemEnd = 0x01;
constexpr std::uint8_t kItemTranslation = 0x03;  // UTF-16 big-endian
constexpr std::uint8_t kItemSourceText = 0x06;  // the message id in id-based tables
constexpr std::uint8_t kItemContext = 0x07;
constexpr std::uint8_t kItemComment = 0x08;
constexpr std::uint32_t kNoTranslation = 0xffffffff;  // length of a translation that was never made

// Ours are a few KiB.
constexpr qint64 kMaxTableSize = 1 << 20;

QString fromUtf16Be(std::span<const std::uint8_t> bytes) {
    QString text(static_cast<qsizetype>(bytes.size() / 2), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) *out++ = QChar(coax::loadBe16(&bytes[i]));
    return text;
}

// nullptr when every message of the block reads to its end tag; else why not.
const char* readMessages(std::span<const std::uint8_t> block, QHash<QByteArray, QString>& texts) {
    coax::Reader r(block);
    std::size_t at = 0;
    while (at < block.size()) {
        std::span<const std::uint8_t> id;
        std::span<const std::uint8_t> first;
        bool translated = false;  // a first translation was there, maybe never made
        bool hasText = false;
        bool plain = true;  // no context, no comment
        for (;;) {
            const std::uint8_t tag = r.u8(at++);
            if (!r.ok()) return "message without its end";
            if (tag == kItemEnd) break;
            if (tag != kItemTranslation && tag != kItemSourceText && tag != kItemContext && tag != kItemComment)
                return "unknown item in a message";
            const std::uint32_t length = r.be32(at);
            at += 4;
            if (!r.ok()) return "message item cut short";
            if (tag == kItemTranslation && length == kNoTranslation) {
                translated = true;
                continue;
            }
            const std::span<const std::uint8_t> body = r.bytes(at, length);
            if (!r.ok()) return "message item runs past its block";
            at += length;
            if (tag == kItemTranslation) {
                if (length % 2 != 0) return "translation of an odd length";
                if (!translated) {
                    first = body;
                    translated = hasText = true;
                }
            } else if (tag == kItemSourceText) {
                id = body;
            } else if (!body.empty()) {
                plain = false;
            }
        }
        if (!plain || !hasText || id.empty()) continue;
        const QByteArray key(reinterpret_cast<const char*>(id.data()), static_cast<qsizetype>(id.size()));
        if (!texts.contains(key)) texts.insert(key, fromUtf16Be(first));
    }
    return nullptr;
}

const char* readBlocks(std::span<const std::uint8_t> bytes, QHash<QByteArray, QString>& texts) {
    if (bytes.size() < std::size(kTableHeader) ||
        !std::equal(std::begin(kTableHeader), std::end(kTableHeader), bytes.begin()))
        return "no text table header";
    coax::Reader r(bytes);
    std::size_t at = std::size(kTableHeader);
    while (at < bytes.size()) {
        const std::uint8_t tag = r.u8(at);
        const std::uint32_t length = r.be32(at + 1);
        const std::span<const std::uint8_t> body = r.bytes(at + 5, length);
        if (!r.ok()) return "block runs past the end of the table";
        if (tag == kMessagesBlock) {
            if (const char* bad = readMessages(body, texts)) return bad;
        }
        at += 5 + std::size_t{length};
    }
    return nullptr;
}

}  // namespace

const char* languageBaseName(int index) {
    if (index < 0 || index >= kLanguageCount) return kLanguages[0].baseName;
    return kLanguages[index].baseName;
}

std::optional<QHash<QByteArray, QString>> readTextTable(std::span<const std::uint8_t> bytes, QString* why) {
    QHash<QByteArray, QString> texts;
    if (const char* bad = readBlocks(bytes, texts)) {
        if (why) *why = QString::fromLatin1(bad);
        return std::nullopt;
    }
    if (why) why->clear();
    return texts;
}

bool TextLibrary::load(const QString& dir, const QString& baseName) {
    unload();
    QFile file(QDir(dir).filePath(baseName + QStringLiteral(".qm")));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // a byte past the limit tells a file that is too big
    const QByteArray bytes = file.read(kMaxTableSize + 1);
    if (bytes.size() > kMaxTableSize) return false;
    auto texts = readTextTable(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
    if (!texts) return false;
    texts_ = std::move(*texts);
    loaded_ = true;
    return true;
}

QString TextLibrary::text(int id) const {
    if (!loaded_) return {};
    return texts_.value("text_" + QByteArray::number(id));
}

}  // namespace coaxconsole
