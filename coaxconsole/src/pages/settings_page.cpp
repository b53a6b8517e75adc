/*
 * Shows and changes the adapter's band, channel, whole-band scan, beacon back-off and
 * preferred-coordinator setting. open reads the block on the worker and records the band from its
 * lof; showSettings lists that band's channels and selects what was read. listedBand_ keeps the
 * band the channel list was built for, and both channelOfItem and apply depend on it. apply
 * gathers the controls into a SettingsChange and runs it as a network-watching change.
 */
#include "pages/settings_page.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "adapterops.hpp"
#include "coax/band_plan.hpp"

namespace coaxconsole {

namespace {

// Beacon back-off items "10" .. "6" stand for 0, 3, .. 12.
constexpr int kBackoffStep = 3;

}  // namespace

SettingsPage::SettingsPage(PageHost& host, QWidget* parent)
    : Page(host, parent),
      bandLabel_(makeLine(0, "bandLabel")),
      scanCaption_(makeLine(1, "scanCaption")),
      channelCaption_(makeLine(2, "channelCaption")),
      backoffCaption_(makeLine(3, "backoffCaption")),
      coordinatorCaption_(makeLine(4, "coordinatorCaption")) {
    scanBox_ = new QCheckBox(this);
    scanBox_->setObjectName(QStringLiteral("scanBox"));
    channelBox_ = new QComboBox(this);
    channelBox_->setObjectName(QStringLiteral("channelBox"));
    backoffBox_ = new QComboBox(this);
    backoffBox_->setObjectName(QStringLiteral("backoffBox"));
    // apply sends the chosen index times kBackoffStep: item "8", index 2, sends 6.
    backoffBox_->addItems(
        {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6")});
    preferredBox_ = new QCheckBox(this);
    preferredBox_->setObjectName(QStringLiteral("preferredBox"));
    notPreferredBox_ = new QCheckBox(this);
    notPreferredBox_->setObjectName(QStringLiteral("notPreferredBox"));
    applyButton_ = new QPushButton(this);
    applyButton_->setObjectName(QStringLiteral("applyButton"));

    for (QCheckBox* c : {scanBox_, preferredBox_, notPreferredBox_}) {
        c->setFont(consoleFont(12));
        c->resize(120, 26);
    }
    for (QComboBox* c : {channelBox_, backoffBox_}) c->setFont(consoleFont(12));
    place(scanBox_, 460, 170);
    setGeometryInWindow(channelBox_, 460, 204, 180, 28);
    setGeometryInWindow(backoffBox_, 460, 244, 180, 28);
    place(preferredBox_, 460, 286);
    place(notPreferredBox_, 590, 286);
    applyButton_->setFont(consoleFont(12));
    setGeometryInWindow(applyButton_, 460, 400, 120, 32);

    // Defaults shown until the first read sets them.
    scanBox_->setChecked(true);
    notPreferredBox_->setChecked(true);
    pairCheckBoxes(preferredBox_, notPreferredBox_);
    lockWhileBusy({applyButton_});
    connect(applyButton_, &QPushButton::clicked, this, &SettingsPage::apply);
}

unsigned SettingsPage::channelOfItem(int item) const {
    // item -1 (nothing chosen) gives the step below the band, as it always has
    const coax::BandPlan& plan = listedBand_ == BandState::E ? coax::kBandE : coax::kBandD;
    // With firstMhz F and stepMhz S, item 2 gives F + 2S and item -1 gives F - S.
    return static_cast<unsigned>(static_cast<int>(plan.firstMhz) + item * static_cast<int>(plan.stepMhz));
}

void SettingsPage::open() {
    scanCaption_->setText(text(TextId::ScanWholeBand));
    channelCaption_->setText(text(TextId::ChannelFrequency));
    backoffCaption_->setText(text(TextId::BeaconBackoff));
    coordinatorCaption_->setText(text(TextId::PreferredCoordinator));
    preferredBox_->setText(text(TextId::Enabled));
    notPreferredBox_->setText(text(TextId::Disabled));
    applyButton_->setText(text(TextId::Apply));

    struct Reading {
        enable_operation_request block{};
        bool read = false;
        BandState listed = BandState::NotAttached;  // the band after the read
        BandState after = BandState::NotAttached;  // and after a failed one
    };
    auto reading = std::make_shared<Reading>();
    readAdapter(
        [this, reading] {
            reading->read = adapterops::readSettings(reading->block) == 0;
            // Only a good read sets the band, so after a failed one listed is the band known
            // before.
            if (reading->read) host_.setBand(bandStateOfLof(reading->block.lof));
            reading->listed = host_.band();
            // A failure is recorded apart: the list is built for the earlier band, but Apply
            // follows after.
            if (!reading->read) host_.setBand(BandState::Unreadable);
            reading->after = host_.band();
        },
        [this, reading] { showSettings(reading->block, reading->read, reading->listed, reading->after); });
}

void SettingsPage::showSettings(const enable_operation_request& block, bool read, BandState listed, BandState after) {
    listedBand_ = listed;
    // Any state other than D or E shows no band name.
    const QString bandText = listedBand_ == BandState::D   ? text(TextId::BandD)
                             : listedBand_ == BandState::E ? text(TextId::BandE)
                                                           : QString();
    bandLabel_->setText(text(TextId::Band) + QStringLiteral(":     ") + bandText);

    // Rebuilt on every visit; left empty when the band is not known.
    channelBox_->clear();
    if (bandKnown(listedBand_)) {
        const bool bandE = listedBand_ == BandState::E;
        const int count = static_cast<int>((bandE ? coax::kBandE : coax::kBandD).count());
        for (int i = 0; i < count; ++i)
            channelBox_->addItem(
                QStringLiteral("%1%2: %3MHz").arg(QLatin1Char(bandE ? 'E' : 'D')).arg(i + 1).arg(channelOfItem(i)));
    }
    // Nothing is chosen until a good read selects a channel; after a failed read the index stays
    // -1.
    channelBox_->setCurrentIndex(-1);

    if (read) {
        const adapterops::Settings now = adapterops::describe(block);
        // a channel between two of the list (an odd lof in band D) shows the one below
        if (listedBand_ == BandState::D)
            channelBox_->setCurrentIndex(coax::kBandD.channelIndex(coax::mhzOfLof(block.lof)));
        else if (listedBand_ == BandState::E)
            channelBox_->setCurrentIndex(coax::kBandE.channelIndex(coax::mhzOfLof(block.lof)));
        // The scan box is left as it was when the band is not known.
        if (bandKnown(listedBand_)) scanBox_->setChecked(now.scanWholeBand);
        // back-off 15 would be item 5, which the list lacks: its last item
        backoffBox_->setCurrentIndex(
            std::min(static_cast<int>(block.beacon_backoff) / kBackoffStep, backoffBox_->count() - 1));
        (now.preferredCoordinator ? preferredBox_ : notPreferredBox_)->setChecked(true);
    } else {
        host_.showMessage(TextId::NoAdapter);
    }
    for (QLabel* l : {bandLabel_, scanCaption_, channelCaption_, backoffCaption_, coordinatorCaption_}) l->adjustSize();
    // Apply follows the band after the read, so a failed read disables it even with a channel list
    // shown.
    applyButton_->setEnabled(bandKnown(after));
}

void SettingsPage::apply() {
    adapterops::SettingsChange change;
    // Any listed band other than E sends band D.
    change.band = listedBand_ == BandState::E ? adapterops::Band::E : adapterops::Band::D;
    change.channelMhz = channelOfItem(channelBox_->currentIndex());
    change.scanWholeBand = scanBox_->isChecked();
    // Item 4 sends 12.
    change.beaconBackoff = static_cast<unsigned>(kBackoffStep * backoffBox_->currentIndex());
    change.preferredCoordinator = preferredBox_->isChecked();
    auto accepted = std::make_shared<bool>(false);
    changeWatchingNetwork(
        [change, accepted] {
            *accepted = adapterops::applySettings(change, nullptr, adapterops::AfterChange::EnableOnly).accepted();
            return *accepted;
        },
        [this, accepted] {
            host_.showMessage(*accepted ? TextId::SettingsAccepted : TextId::SettingsFailed);
            if (!busy()) applyButton_->setEnabled(true);  // a read still out sets it when it ends
        });
}

}  // namespace coaxconsole
