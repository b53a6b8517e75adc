#include "pages/page.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>

namespace coaxconsole {

namespace {
constexpr int kLineX = 223;
constexpr int kLineY[8] = {127, 167, 207, 247, 287, 327, 367, 407};
}  // namespace

Page::Page(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setGeometry(0, 0, kAreaWidth, kAreaHeight);
}

QFont Page::consoleFont(qreal points, bool bold) {
    // Carlito is metric-compatible with the face the layout was drawn for.
    QFont f;
    f.setFamilies({QStringLiteral("Carlito"), QStringLiteral("Calibri"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QLabel* Page::makeLine(int n, const char* objectName) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(consoleFont(12));
    place(label, kLineX, kLineY[n]);
    return label;
}

void Page::setColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

void pairCheckBoxes(QCheckBox* on, QCheckBox* off) {
    QObject::connect(on, &QCheckBox::toggled, off, [off](bool checked) { off->setChecked(!checked); });
    QObject::connect(off, &QCheckBox::toggled, on, [on](bool checked) { on->setChecked(!checked); });
}

}  // namespace coaxconsole
