// MoCA rates: every other node of the coax network in a list of 15 rows
// (enough for a 16-node network), with its MAC address, MoCA version, the
// PHY rates to and from it and its power level.
#pragma once

#include "adapterops.hpp"
#include "pages/page.hpp"

class QTableWidget;

namespace coaxconsole {

class RatesPage : public Page {
    Q_OBJECT
public:
    static constexpr int kRows = 15;
    static constexpr int kColumns = 6;

    RatesPage(PageHost& host, QWidget* parent);
    TextId title() const override { return TextId::TreeMocaRates; }
    TextId description() const override { return TextId::RatesDescription; }
    void open() override;

    // Node ids of this adapter and of the network coordinator, as last read.
    unsigned myNodeId() const { return myNodeId_; }
    unsigned ncNodeId() const { return ncNodeId_; }

private:
    // Writes the rows of a read (the rest back to "--"); the rows written.
    int fillRows(const adapterops::RatesView& view);
    void setCell(int row, int column, const QString& text);
    void setHeaders();

    QTableWidget* ratesList_;
    unsigned myNodeId_ = 0;
    unsigned ncNodeId_ = 0;
};

}  // namespace coaxconsole
