#include "pages/page.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>

#include "adapter_worker.hpp"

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

void Page::lockWhileBusy(std::initializer_list<QWidget*> controls) {
    for (QWidget* c : controls) lockedControls_.append(QPointer<QWidget>(c));
}

void Page::beginBusy(TextId what) {
    host_.setPageBusy(this, what);
    if (busyDepth_++ > 0) return;  // the controls' own state was kept at the first
    enabledBefore_.clear();
    for (const QPointer<QWidget>& c : std::as_const(lockedControls_)) {
        enabledBefore_.append(c && c->isEnabled());
        if (c) c->setEnabled(false);
    }
}

void Page::endBusy() {
    if (busyDepth_ == 0 || --busyDepth_ > 0) return;  // another read or change of the page is still out
    host_.setPageBusy(this, TextId{});
    for (qsizetype i = 0; i < lockedControls_.size(); ++i)
        if (lockedControls_[i]) lockedControls_[i]->setEnabled(enabledBefore_.value(i));
}

void Page::readAdapter(std::function<void()> work, std::function<void()> show, bool sayBusy) {
    const std::uint64_t selection = host_.selection();
    if (sayBusy) beginBusy(TextId::BusyReading);
    host_.worker().run(
        AdapterWorker::Kind::Read,
        [this, selection, work = std::move(work)] {
            if (host_.selection() == selection) work();
        },
        this,
        [this, selection, sayBusy, show = std::move(show)] {
            if (sayBusy) endBusy();
            if (host_.selection() != selection) return;  // a later selection's read shows instead
            show();
        });
}

void Page::changeAdapter(std::function<void()> work, std::function<void()> show) {
    beginBusy(TextId::BusyApplying);
    host_.worker().run(AdapterWorker::Kind::Change, std::move(work), this, [this, show = std::move(show)] {
        endBusy();
        show();
    });
}

void pairCheckBoxes(QCheckBox* on, QCheckBox* off) {
    QObject::connect(on, &QCheckBox::toggled, off, [off](bool checked) { off->setChecked(!checked); });
    QObject::connect(off, &QCheckBox::toggled, on, [on](bool checked) { on->setChecked(!checked); });
}

}  // namespace coaxconsole
