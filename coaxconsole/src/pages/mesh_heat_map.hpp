// The heat map of the Network page: one cell per pair of nodes, coloured by
// the PHY rate from the row's node to the column's, rows and columns named
// by node id and MAC address, the coordinator and this adapter marked, the
// colour scale beside it. Paints a MeshGrid; reads nothing itself.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "network_data.hpp"

namespace coaxconsole {

class MeshHeatMap : public QWidget {
    Q_OBJECT
public:
    // The texts it shows, in the window's language.
    struct Texts {
        QString noReport;  // a pair without a report
        QString thisAdapter;
        QString coordinator;
        QString mbps;  // the scale's unit
        QString cellTip;  // %1 from, %2 to, %3 rate
        QString noReportTip;  // %1 from, %2 to
        QString noNodes;  // nothing to show
    };

    explicit MeshHeatMap(QWidget* parent = nullptr);

    void setGrid(const MeshGrid& grid);
    void setTexts(const Texts& texts);
    const MeshGrid& grid() const { return grid_; }

    // Cell (from, to) under a point of the widget; false off the cells.
    bool cellAt(const QPoint& pos, int* from, int* to) const;
    QRect cellRect(int from, int to) const;
    // What hovering the point shows; empty off the cells.
    QString toolTipAt(const QPoint& pos) const;
    // The map at twice the widget's size, for saving.
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout {
        QRect cells;  // the whole grid
        int cellWidth = 0;
        int cellHeight = 0;
        QRect scale;  // the colour bar
    };
    Layout layout() const;
    void paint(QPainter& p) const;
    QString nodeLabel(int i) const;

    MeshGrid grid_;
    Texts texts_;
};

}  // namespace coaxconsole
