#include "texts.hpp"

#include <QDir>
#include <QFileInfo>

namespace Coaxdesk {

const char* languageBaseName(int index) {
    if (index < 0 || index >= kLanguageCount) return kLanguages[0].baseName;
    return kLanguages[index].baseName;
}

bool TextLibrary::load(const QString& dir, const QString& baseName) {
    // the exact file only: QTranslator would otherwise fall back to shorter names
    const QString path = QDir(dir).filePath(baseName + QStringLiteral(".qm"));
    auto table = std::make_unique<QTranslator>();
    if (!QFileInfo::exists(path) || !table->load(path)) {
        table_.reset();
        return false;
    }
    table_ = std::move(table);
    return true;
}

QString TextLibrary::text(int id) const {
    if (!table_) return {};
    const QByteArray key = "text_" + QByteArray::number(id);
    // id-based tables keep their messages under the empty context
    return table_->translate(nullptr, key.constData());
}

}  // namespace Coaxdesk
