// Device status: model, firmware, console version, MoCA version, MAC
// address, link state and channel frequency of the attached adapter.
#pragma once

#include "pages/page.hpp"

namespace coaxconsole {

class DeviceStatusPage : public Page {
    Q_OBJECT
public:
    DeviceStatusPage(PageHost& host, QWidget* parent);
    TextId title() const override { return TextId::TreeDeviceStatus; }
    TextId description() const override { return TextId::DeviceStatusDescription; }
    void open() override;

private:
    QLabel* modelLabel_;
    QLabel* firmwareLabel_;
    QLabel* consoleVersionLabel_;
    QLabel* mocaVersionLabel_;
    QLabel* macLabel_;
    QLabel* linkLabel_;
    QLabel* frequencyLabel_;
};

}  // namespace coaxconsole
