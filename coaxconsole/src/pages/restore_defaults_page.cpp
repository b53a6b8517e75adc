/*
 * Writes the adapter's factory settings for a band taken from the adapter itself. open reads the
 * settings only to decide whether the button can be used. restore runs a change that settles the
 * band, from the window's band or, when the block can be read, from the block; back on the window
 * thread it may ask the user, then passes on to writeDefaults. writeDefaults runs a
 * network-watching change that writes the defaults with the configured privacy password and
 * records the new band.
 */
#include "pages/restore_defaults_page.hpp"

#include <QPushButton>
#include <QSettings>

#include <memory>
#include <string>

#include "adapterops.hpp"
#include "dialogs.hpp"

namespace coaxconsole {

RestoreDefaultsPage::RestoreDefaultsPage(PageHost& host, QWidget* parent) : Page(host, parent) {
    restoreButton_ = new QPushButton(this);
    restoreButton_->setObjectName(QStringLiteral("restoreButton"));
    restoreButton_->setFont(consoleFont(12));
    setGeometryInWindow(restoreButton_, 223, 127, 180, 32);
    // The button is disabled while any read or change of the page is out.
    lockWhileBusy({restoreButton_});
    connect(restoreButton_, &QPushButton::clicked, this, &RestoreDefaultsPage::restore);
}

QString RestoreDefaultsPage::defaultPrivacyPassword() {
    // Without the key in the settings, the built-in default password is used.
    return QSettings()
        .value(QLatin1String(kPasswordSettingKey), QString::fromLatin1(adapterops::kDefaultPrivacyPassword))
        .toString();
}

void RestoreDefaultsPage::open() {
    restoreButton_->setText(text(TextId::RestoreDefaults));
    struct Reading {
        bool read = false;
        BandState band = BandState::NotAttached;  // after the read
    };
    auto reading = std::make_shared<Reading>();
    readAdapter(
        [this, reading] {
            // The block is read only to learn whether the adapter answers; its contents are not
            // used here.
            enable_operation_request block{};
            reading->read = adapterops::readSettings(block) == 0;
            if (!reading->read) host_.setBand(BandState::Unreadable);
            // Taken after setBand, so a failed read gives Unreadable here.
            reading->band = host_.band();
        },
        [this, reading] {
            if (!reading->read) host_.showMessage(TextId::NoAdapter);
            // Any band state other than Unreadable and NotAttached lets the user restore.
            restoreButton_->setEnabled(reading->band != BandState::Unreadable &&
                                       reading->band != BandState::NotAttached);
        });
}

void RestoreDefaultsPage::restore() {
    // The band comes from the adapter's channel, as coaxctl reset-defaults
    // chooses it: an adapter fixed on one channel keeps its band. Without a
    // block, the band the window knows decides.
    struct Plan {
        adapterops::Band band = adapterops::Band::D;
        bool neitherBand = false;  // the channel is in neither band
    };
    auto plan = std::make_shared<Plan>();
    changeAdapter(
        [this, plan] {
            // Fallback: a window band of E gives E, and every other state gives D.
            plan->band = host_.band() == BandState::E ? adapterops::Band::E : adapterops::Band::D;
            enable_operation_request block{};
            if (adapterops::readSettings(block) == 0) {
                // A readable block overrides the fallback, and the window's band follows the
                // block's lof.
                plan->band = adapterops::defaultsBandOf(block);
                host_.setBand(bandStateOfLof(block.lof));
                // Set only from a readable block; with no block the fallback band is written
                // without asking.
                plan->neitherBand = adapterops::bandOfLof(block.lof) == adapterops::Band::Unknown;
            }
        },
        [this, plan] {
            // A channel in neither band does not tell which band the adapter
            // is meant for: the user sees which defaults are written before
            // they are.
            if (plan->neitherBand &&
                MessageBox::question(this, text(plan->band == adapterops::Band::E ? TextId::RestoreBandEDefaults
                                                                                  : TextId::RestoreBandDDefaults)) !=
                    MessageBox::Yes)
                return;
            // The first change's busy spell has ended before show runs, so writeDefaults starts a
            // fresh one.
            writeDefaults(plan->band);
        });
}

void RestoreDefaultsPage::writeDefaults(adapterops::Band band) {
    // Converted on the window thread; the worker gets its own string, captured by value.
    const std::string password = defaultPrivacyPassword().toUtf8().toStdString();
    auto accepted = std::make_shared<bool>(false);
    changeWatchingNetwork(
        [this, band, password, accepted] {
            const auto change =
                adapterops::restoreDefaults(band, password, nullptr, adapterops::AfterChange::EnableOnly);
            // The band is recorded on a zero result, whether or not the change counts as accepted.
            if (change.result == 0) host_.setBand(band == adapterops::Band::E ? BandState::E : BandState::D);
            *accepted = change.accepted();
            return *accepted;
        },
        [this, accepted] { host_.showMessage(*accepted ? TextId::SettingsAccepted : TextId::SettingsFailed); });
}

}  // namespace coaxconsole
