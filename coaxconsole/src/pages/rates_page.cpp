/*
 * Lists the coax network's nodes in a fixed table of 15 rows that never scrolls. open hides the
 * table and reads the rates on the worker through readRates with hooks; one hook copies the view
 * just before the PHY-rate step, and the show step fills rows from that copy, then writes only the
 * receive-rate column from the final view. setCell writes only cells whose text differs, and
 * fillRows puts "--" back in rows left over. A failed read marks the band unreadable and shows the
 * no-adapter message.
 */
#include "pages/rates_page.hpp"

#include <QHeaderView>
#include <QTableWidget>

#include <memory>
#include <optional>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"

namespace coaxconsole {

namespace {

// These sum to 564, two pixels less than the list's width of 566, so no column needs a scroll bar.
constexpr int kColumnWidths[RatesPage::kColumns] = {54, 140, 105, 80, 80, 105};
constexpr int kListHeight = 372;

// An absent rate leaves the cell empty; 400 gives "400 Mbps".
QString rateText(const std::optional<unsigned>& mbps) {
    return mbps ? QString::number(*mbps) + QStringLiteral(" Mbps") : QString();
}

}  // namespace

RatesPage::RatesPage(PageHost& host, QWidget* parent) : Page(host, parent) {
    // Sized once: the row and column counts never change after this.
    ratesList_ = new QTableWidget(kRows, kColumns, this);
    ratesList_->setObjectName(QStringLiteral("ratesList"));
    setGeometryInWindow(ratesList_, 220, 110, 566, kListHeight);
    ratesList_->setFont(consoleFont(9.75));
    ratesList_->setShowGrid(true);
    ratesList_->setWordWrap(false);
    ratesList_->verticalHeader()->hide();
    ratesList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ratesList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ratesList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ratesList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < kColumns; ++c) ratesList_->setColumnWidth(c, kColumnWidths[c]);
    // Every cell gets an item here, so setCell calls item() without a null check.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            ratesList_->setItem(r, c, new QTableWidgetItem(c == 0 ? QStringLiteral("--") : QString()));
    // Every row must fit without scrolling: the rows share what the header
    // and the frame leave of the list's height.
    setHeaders();
    // Measured after setHeaders so the header's height matches its texts. With a header of 30 and
    // a frame width of 1, (372 - 30 - 2) / 15 gives rows of 22 pixels, and the remainder of 10 is
    // left unused.
    const int header = ratesList_->horizontalHeader()->sizeHint().height();
    const int frame = 2 * ratesList_->frameWidth();
    const int rowHeight = (kListHeight - header - frame) / kRows;
    // Lowered to 1 so a computed row height below the style's minimum is not raised and pushed
    // past the list's bottom.
    ratesList_->verticalHeader()->setMinimumSectionSize(1);
    ratesList_->verticalHeader()->setDefaultSectionSize(rowHeight);
    ratesList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void RatesPage::setHeaders() {
    const TextId headers[kColumns] = {TextId::ColumnNode,   TextId::ColumnMacAddress, TextId::MocaVersion,
                                      TextId::ColumnTxRate, TextId::ColumnRxRate,     TextId::ColumnPower};
    QStringList texts;
    bool changed = false;
    for (int c = 0; c < kColumns; ++c) {
        texts << text(headers[c]);
        const QTableWidgetItem* h = ratesList_->horizontalHeaderItem(c);
        // Labels are set only when one is missing or differs, so a visit in the same language
        // leaves the header untouched.
        changed = changed || !h || h->text() != texts.back();
    }
    if (changed) ratesList_->setHorizontalHeaderLabels(texts);
}

void RatesPage::setCell(int row, int column, const QString& text) {
    // only changed cells are written: a visit repaints what moved
    if (QTableWidgetItem* item = ratesList_->item(row, column); item->text() != text) item->setText(text);
}

int RatesPage::fillRows(const adapterops::RatesView& view) {
    int filled = 0;
    for (const adapterops::NodeRates& node : view.nodes) {
        // Nodes past the fifteenth are not shown.
        if (filled == kRows) break;
        // A coordinator node is marked; node 3 as coordinator shows "3(NC)".
        setCell(filled, 0, QString::number(node.nodeId) + (node.coordinator ? QStringLiteral("(NC)") : QString()));
        setCell(filled, 1, QString::fromStdString(coax::mgmt::macText(node.mac)));
        setCell(filled, 2, QString::fromStdString(node.mocaVersion));
        setCell(filled, 3, rateText(node.txRateMbps));
        setCell(filled, 4, rateText(node.rxRateMbps));
        setCell(filled, 5, QString::number(node.powerDbm) + QStringLiteral(" dBm"));
        ++filled;
    }
    // Leftover rows get "--" in the node column and empty text elsewhere.
    for (int row = filled; row < kRows; ++row)
        for (int c = 0; c < kColumns; ++c) setCell(row, c, c == 0 ? QStringLiteral("--") : QString());
    return filled;
}

void RatesPage::open() {
    // the rows of the last visit must not stand behind a message of this one
    ratesList_->hide();
    setHeaders();
    struct Reading {
        adapterops::RatesView view;
        // the rows as they stood at the start of the pause before the
        // PHY-rate calculation: all but the rates it gives
        std::optional<adapterops::RatesView> beforePhyRates;
        std::uint32_t result = 0;
    };
    auto reading = std::make_shared<Reading>();
    readAdapter(
        [this, reading] {
            adapterops::RatesHooks hooks;
            // the adapter's millisecond before the PHY-rate calculation
            hooks.pauseBeforePhyRates = std::chrono::milliseconds(1);
            // The hook answers false while the band is marked Unreadable or Unrecognised.
            hooks.afterNodeTable = [this](const adapterops::RatesView&) {
                return host_.band() != BandState::Unreadable && host_.band() != BandState::Unrecognised;
            };
            // Runs on the worker; the copy is read later by the show step on the window thread.
            hooks.beforePhyRates = [reading](const adapterops::RatesView& view) { reading->beforePhyRates = view; };
            reading->result = adapterops::readRates(reading->view, hooks);
            // Any nonzero result marks the band unreadable for the whole window.
            if (reading->result != 0) host_.setBand(BandState::Unreadable);
        },
        [this, reading] {
            // A read that never reached the PHY-rate step fills nothing from it, and filled stays
            // 0.
            const int filled = reading->beforePhyRates ? fillRows(*reading->beforePhyRates) : 0;
            if (reading->result != 0) host_.showMessage(TextId::NoAdapter);
            const adapterops::RatesView& view = reading->view;
            // The node ids are taken even after a failed read, from whatever the view holds.
            myNodeId_ = view.myNodeId;
            ncNodeId_ = view.ncNodeId;
            // When neither view has rows, all 15 rows go back to "--".
            if (filled == 0 && view.nodes.empty()) {
                fillRows(view);  // no rows: every row back to "--"
            } else {
                // For each row filled from the earlier copy, only the receive rate is taken from
                // the final view.
                for (int row = 0; row < filled; ++row)
                    setCell(row, 4, rateText(view.nodes[static_cast<std::size_t>(row)].rxRateMbps));
            }
            // Shown only now, after any message, so rows of the last visit never stand behind it.
            ratesList_->show();
        });
}

}  // namespace coaxconsole
