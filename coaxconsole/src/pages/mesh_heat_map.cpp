#include "pages/mesh_heat_map.hpp"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "pages/page.hpp"

namespace coaxconsole {

namespace {

constexpr int kMargin = 4;
constexpr int kScaleBarWidth = 14;
constexpr int kScaleTicks = 4;
const QString kSelfMark = QStringLiteral("\u25B6 ");  // ▶
const QString kCoordinatorMark = QStringLiteral(" (NC)");

QFont labelFont(bool bold = false) { return Page::consoleFont(7.5, bold); }

}  // namespace

MeshHeatMap::MeshHeatMap(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void MeshHeatMap::setGrid(const MeshGrid& grid) {
    grid_ = grid;
    update();
}

void MeshHeatMap::setTexts(const Texts& texts) {
    texts_ = texts;
    update();
}

QString MeshHeatMap::nodeLabel(int i) const {
    const MeshNode& n = grid_.node(i);
    return (n.self ? kSelfMark : QString()) + QString::number(n.nodeId) + QStringLiteral("  ") + macText(n.mac) +
           (n.coordinator ? kCoordinatorMark : QString());
}

MeshHeatMap::Layout MeshHeatMap::layout() const {
    Layout l;
    const int n = grid_.size();
    if (n == 0) return l;
    const QFontMetrics fm(labelFont(true));
    int rowLabels = 0;
    for (int i = 0; i < n; ++i) rowLabels = std::max(rowLabels, fm.horizontalAdvance(nodeLabel(i)));
    // columns: the id (and marks) on a line, the MAC address turned upright below it
    int idLine = 0;
    for (int i = 0; i < n; ++i) {
        const MeshNode& node = grid_.node(i);
        idLine =
            std::max(idLine, fm.horizontalAdvance((node.self ? kSelfMark : QString()) + QString::number(node.nodeId) +
                                                  (node.coordinator ? kCoordinatorMark : QString())));
    }
    const int macHeight = fm.horizontalAdvance(QStringLiteral("00:00:00:00:00:00")) + kMargin;
    const int header = fm.height() + macHeight;
    const int scaleLabels = fm.horizontalAdvance(QStringLiteral("0000 ")) + kMargin;
    const int scaleWidth = kScaleBarWidth + scaleLabels + kMargin;
    const int keyHeight = fm.height() + 2 * kMargin;

    const int left = kMargin + rowLabels + kMargin;
    const int top = kMargin + header;
    const int availableWidth = width() - left - scaleWidth - 2 * kMargin;
    const int availableHeight = height() - top - keyHeight - kMargin;
    l.cellWidth = std::max(4, std::min(availableWidth / n, std::max(idLine + 4, 88)));
    l.cellHeight = std::max(4, std::min(availableHeight / n, 52));
    l.cells = QRect(left, top, l.cellWidth * n, l.cellHeight * n);
    l.scale = QRect(l.cells.right() + 3 * kMargin, top, kScaleBarWidth, std::max(l.cells.height(), 60));
    return l;
}

QRect MeshHeatMap::cellRect(int from, int to) const {
    const Layout l = layout();
    return QRect(l.cells.left() + to * l.cellWidth, l.cells.top() + from * l.cellHeight, l.cellWidth, l.cellHeight);
}

bool MeshHeatMap::cellAt(const QPoint& pos, int* from, int* to) const {
    const Layout l = layout();
    if (grid_.size() == 0 || !l.cells.contains(pos)) return false;
    *to = (pos.x() - l.cells.left()) / l.cellWidth;
    *from = (pos.y() - l.cells.top()) / l.cellHeight;
    return *from < grid_.size() && *to < grid_.size();
}

QString MeshHeatMap::toolTipAt(const QPoint& pos) const {
    int from = 0, to = 0;
    if (!cellAt(pos, &from, &to) || from == to) return {};
    const QString a = nodeLabel(from).remove(kSelfMark);
    const QString b = nodeLabel(to).remove(kSelfMark);
    const auto rate = grid_.rate(from, to);
    return rate ? texts_.cellTip.arg(a, b, QString::number(*rate)) : texts_.noReportTip.arg(a, b);
}

bool MeshHeatMap::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(e);
}

void MeshHeatMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

QImage MeshHeatMap::picture() const {
    QImage image(size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p);
    return image;
}

void MeshHeatMap::paint(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const int n = grid_.size();
    p.setFont(labelFont());
    if (n == 0) {
        p.setFont(Page::consoleFont(9.75));
        p.setPen(Qt::darkGray);
        p.drawText(rect(), Qt::AlignCenter, texts_.noNodes);
        return;
    }
    const Layout l = layout();
    const unsigned top = grid_.scaleTop();
    const QFontMetrics fm(labelFont(true));

    // row labels, right-aligned against the grid; this adapter in bold
    for (int i = 0; i < n; ++i) {
        p.setFont(labelFont(grid_.node(i).self));
        const QRect row(kMargin, l.cells.top() + i * l.cellHeight, l.cells.left() - 2 * kMargin, l.cellHeight);
        p.setPen(Qt::black);
        p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, nodeLabel(i));
    }
    // column labels: id line on top, the MAC address upright below it
    for (int j = 0; j < n; ++j) {
        const MeshNode& node = grid_.node(j);
        p.setFont(labelFont(node.self));
        const int x = l.cells.left() + j * l.cellWidth;
        const QString id = (node.self ? kSelfMark : QString()) + QString::number(node.nodeId) +
                           (node.coordinator ? kCoordinatorMark : QString());
        p.drawText(QRect(x - 20, kMargin, l.cellWidth + 40, fm.height()), Qt::AlignHCenter | Qt::AlignTop, id);
        p.save();
        p.translate(x + l.cellWidth / 2 + fm.ascent() / 2 - 1, l.cells.top() - kMargin);
        p.rotate(-90);
        p.drawText(0, 0, macText(node.mac));
        p.restore();
    }
    // cells
    p.setFont(labelFont());
    const QFontMetrics cellFm(labelFont());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const QRect c(l.cells.left() + j * l.cellWidth, l.cells.top() + i * l.cellHeight, l.cellWidth,
                          l.cellHeight);
            if (i == j) {
                p.fillRect(c, QColor(245, 245, 245));
                continue;
            }
            const auto rate = grid_.rate(i, j);
            if (!rate) {
                p.fillRect(c, MeshGrid::noReportColour());
                p.fillRect(c, QBrush(QColor(150, 150, 150), Qt::BDiagPattern));
                continue;
            }
            const QColor colour = MeshGrid::colourOf(*rate, top);
            p.fillRect(c, colour);
            const QString figure = QString::number(*rate);
            if (cellFm.horizontalAdvance(figure) + 2 <= c.width() && cellFm.height() <= c.height() + 2) {
                p.setPen(colour.lightness() < 110 ? Qt::white : Qt::black);
                p.drawText(c, Qt::AlignCenter, figure);
            }
        }
    p.setPen(QColor(255, 255, 255));
    for (int k = 1; k < n; ++k) {
        p.drawLine(l.cells.left() + k * l.cellWidth, l.cells.top(), l.cells.left() + k * l.cellWidth, l.cells.bottom());
        p.drawLine(l.cells.left(), l.cells.top() + k * l.cellHeight, l.cells.right(), l.cells.top() + k * l.cellHeight);
    }
    p.setPen(Qt::gray);
    p.drawRect(l.cells.adjusted(0, 0, -1, -1));

    // the colour scale, strong at the top, with its unit above it
    for (int y = 0; y < l.scale.height(); ++y) {
        const unsigned v = static_cast<unsigned>(double(l.scale.height() - 1 - y) / (l.scale.height() - 1) * top + 0.5);
        p.setPen(MeshGrid::colourOf(v, top));
        p.drawLine(l.scale.left(), l.scale.top() + y, l.scale.right(), l.scale.top() + y);
    }
    p.setPen(Qt::gray);
    p.drawRect(l.scale.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.setFont(labelFont());
    for (int t = 0; t <= kScaleTicks; ++t) {
        const int y = l.scale.bottom() - (l.scale.height() - 1) * t / kScaleTicks;
        p.drawLine(l.scale.right(), y, l.scale.right() + 3, y);
        p.drawText(QRect(l.scale.right() + 5, y - fm.height() / 2, 60, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(top * static_cast<unsigned>(t) / kScaleTicks));
    }
    p.drawText(QRect(l.scale.left() - 10, l.scale.top() - fm.height() - 2, 80, fm.height()),
               Qt::AlignLeft | Qt::AlignBottom, texts_.mbps);

    // the key to the marks, below the grid
    const int keyY = std::max(l.cells.bottom(), l.scale.bottom()) + 2 * kMargin;
    const QRect swatch(l.cells.left(), keyY + (fm.height() - 10) / 2, 16, 10);
    p.fillRect(swatch, MeshGrid::noReportColour());
    p.fillRect(swatch, QBrush(QColor(150, 150, 150), Qt::BDiagPattern));
    const QString key = texts_.noReport + QStringLiteral("      ") + kSelfMark + texts_.thisAdapter +
                        QStringLiteral("      (NC) ") + texts_.coordinator;
    p.setPen(Qt::black);
    p.drawText(QRect(swatch.right() + 6, keyY, width() - swatch.right() - 6, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, key);
}

}  // namespace coaxconsole
