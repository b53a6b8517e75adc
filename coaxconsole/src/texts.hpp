// UI texts by numeric string id, from one text table per language.
//
// The tables are Qt Linguist id-based translations (message id "text_<n>"),
// compiled by lrelease to multi_lan_<language>.qm and loaded at run time. A
// table that cannot be loaded leaves every text empty; the window keeps
// working.
//
// The tables are read here rather than by QTranslator: QTranslator takes the
// offsets and lengths inside a .qm file on trust and follows the tables a file
// names as its dependencies without end, so a damaged table crashes it. This
// reader checks every length against what is left and only ever reads the one
// file.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace coaxconsole {

struct LanguageEntry {
    const char* item;  // as listed in the language box
    const char* baseName;  // text table file name without extension
};

inline constexpr LanguageEntry kLanguages[] = {
    {"English", "multi_lan_en_US"},
    {"Dansk", "multi_lan_da"},
    {"Deutsch", "multi_lan_de"},
    {"Fran\xc3\xa7"
     "ais",
     "multi_lan_fr"},
    {"\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87", "multi_lan_zh_TW"},
};
inline constexpr int kLanguageCount = 5;

// Text table of a language box index; any other index gives English.
const char* languageBaseName(int index);

// The texts of a compiled table by message id ("text_<n>"): the first
// translation of each message without context or comment (a plural message
// has several). Nothing, with the reason in *why, when the bytes are not a
// whole table; one length that runs past its block refuses all of it.
std::optional<QHash<QByteArray, QString>> readTextTable(std::span<const std::uint8_t> bytes, QString* why = nullptr);

class TextLibrary {
public:
    // Loads <dir>/<baseName>.qm; false (and no table) when it cannot.
    bool load(const QString& dir, const QString& baseName);
    void unload() {
        texts_.clear();
        loaded_ = false;
    }
    bool loaded() const { return loaded_; }
    // The text of a string id, empty when there is no table or no such id.
    QString text(int id) const;

private:
    QHash<QByteArray, QString> texts_;
    bool loaded_ = false;
};

}  // namespace coaxconsole
