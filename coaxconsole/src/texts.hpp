// UI texts by numeric string id, from one text table per language.
//
// The tables are Qt Linguist id-based translations (message id "text_<n>"),
// compiled to multi_lan_<language>.qm and loaded at run time. A table that
// cannot be loaded leaves every text empty; the window keeps working.
#pragma once

#include <QString>
#include <QTranslator>

#include <memory>

namespace Coaxdesk {

struct LanguageEntry {
    const char* item;      // as listed in the language box
    const char* baseName;  // text table file name without extension
};

inline constexpr LanguageEntry kLanguages[] = {
    {"English", "multi_lan_en_US"},
    {"Dansk", "multi_lan_da"},
    {"Deutsch", "multi_lan_de"},
    {"Fran\xc3\xa7" "ais", "multi_lan_fr"},
    {"\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87", "multi_lan_zh_TW"},
};
inline constexpr int kLanguageCount = 5;

// Text table of a language box index; any other index gives English.
const char* languageBaseName(int index);

class TextLibrary {
public:
    // Loads <dir>/<baseName>.qm; false (and no table) when it cannot.
    bool load(const QString& dir, const QString& baseName);
    void unload() { table_.reset(); }
    bool loaded() const { return table_ != nullptr; }
    // The text of a string id, empty when there is no table or no such id.
    QString text(int id) const;

private:
    std::unique_ptr<QTranslator> table_;
};

}  // namespace Coaxdesk
