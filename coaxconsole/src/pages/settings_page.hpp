// Settings: operating channel, scanning of the whole band, beacon back-off
// and preferred network coordinator, applied in one change of the adapter's
// block.
#pragma once

#include "devlink/mdif.h"
#include "pages/page.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace coaxconsole {

class SettingsPage : public Page {
    Q_OBJECT
public:
    SettingsPage(PageHost& host, QWidget* parent);
    TextId title() const override { return TextId::SettingsTitle; }
    TextId description() const override { return TextId::SettingsDescription; }
    void open() override;

private:
    void showSettings(const enable_operation_request& block, bool read, BandState listed, BandState after);
    void apply();
    // The channel of an item of the channel list, in MHz.
    unsigned channelOfItem(int item) const;

    QLabel* bandLabel_;
    QLabel* scanCaption_;
    QLabel* channelCaption_;
    QLabel* backoffCaption_;
    QLabel* coordinatorCaption_;
    QCheckBox* scanBox_;
    QComboBox* channelBox_;
    QComboBox* backoffBox_;
    QCheckBox* preferredBox_;  // preferred network coordinator: yes
    QCheckBox* notPreferredBox_;  // and no; exactly one of the two is checked
    QPushButton* applyButton_;
    BandState listedBand_ = BandState::NotAttached;  // the band the channel list was filled for
};

}  // namespace coaxconsole
