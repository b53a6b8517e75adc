#include "pages/restore_defaults_page.hpp"

#include <QPushButton>
#include <QSettings>

#include "adapterops.hpp"
#include "dialogs.hpp"

namespace coaxconsole {

RestoreDefaultsPage::RestoreDefaultsPage(PageHost& host, QWidget* parent) : Page(host, parent) {
    restoreButton_ = new QPushButton(this);
    restoreButton_->setObjectName(QStringLiteral("restoreButton"));
    restoreButton_->setFont(consoleFont(12));
    setGeometryInWindow(restoreButton_, 223, 127, 180, 32);
    connect(restoreButton_, &QPushButton::clicked, this, &RestoreDefaultsPage::restore);
}

QString RestoreDefaultsPage::defaultPrivacyPassword() {
    return QSettings()
        .value(QLatin1String(kPasswordSettingKey), QString::fromLatin1(adapterops::kDefaultPrivacyPassword))
        .toString();
}

void RestoreDefaultsPage::open() {
    restoreButton_->setText(text(TextId::RestoreDefaults));
    enable_operation_request block{};
    if (adapterops::readSettings(block) != 0) {
        host_.setBand(BandState::Unreadable);
        host_.showMessage(TextId::NoAdapter);
    }
    restoreButton_->setEnabled(host_.band() != BandState::Unreadable && host_.band() != BandState::NotAttached);
}

void RestoreDefaultsPage::restore() {
    // The band comes from the adapter's channel, as coaxctl reset-defaults
    // chooses it: an adapter fixed on one channel keeps its band. Without a
    // block, the band the window knows decides.
    enable_operation_request block{};
    adapterops::Band band = host_.band() == BandState::E ? adapterops::Band::E : adapterops::Band::D;
    if (adapterops::readSettings(block) == 0) {
        band = adapterops::defaultsBandOf(block);
        host_.setBand(bandStateOfLof(block.lof));
        // A channel in neither band does not tell which band the adapter is
        // meant for: the user sees which defaults are written before they are.
        if (adapterops::bandOfLof(block.lof) == adapterops::Band::Unknown &&
            MessageBox::question(this, text(band == adapterops::Band::E ? TextId::RestoreBandEDefaults
                                                                        : TextId::RestoreBandDDefaults)) !=
                MessageBox::Yes)
            return;
    }
    const auto change = adapterops::restoreDefaults(band, defaultPrivacyPassword().toUtf8().toStdString(), nullptr,
                                                    adapterops::AfterChange::EnableOnly);
    if (change.result == 0) host_.setBand(band == adapterops::Band::E ? BandState::E : BandState::D);
    host_.showMessage(change.accepted() ? TextId::SettingsAccepted : TextId::SettingsFailed);
}

}  // namespace coaxconsole
