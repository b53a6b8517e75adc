/*
 * Gives every page its shared machinery: placement in window coordinates, a common font, caption
 * lines, and the busy bookkeeping around adapter work. readAdapter and changeAdapter hand work to
 * the host's worker and run the show step back on the page, each bracketed by beginBusy and
 * endBusy, which nest through busyDepth_ so the locked controls are disabled at the first and
 * restored only at the last. A read is dropped when a newer selection has come in; a change always
 * runs and shows. changeWatchingNetwork chains two changes: one records the network's shape and
 * applies the change, the next waits for the network to settle and reports nodes cut off or a link
 * gone down.
 */
#include "pages/page.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>

#include <chrono>
#include <memory>
#include <optional>

#include "adapter_worker.hpp"
#include "network_check.hpp"

namespace coaxconsole {

namespace {
constexpr int kLineX = 223;
// Window y of the eight lines, 40 apart; makeLine indexes this array directly, so n must stay
// within 0..7.
constexpr int kLineY[8] = {127, 167, 207, 247, 287, 327, 367, 407};
// How long the network is given to form again after a change, as coaxctl's
// change commands give it.
constexpr auto kNetworkSettle = std::chrono::seconds(10);
}  // namespace

Page::Page(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setGeometry(0, 0, kAreaWidth, kAreaHeight);
}

QFont Page::consoleFont(qreal points, bool bold) {
    // Carlito is metric-compatible with the face the layout was drawn for.
    QFont f;
    // The first family found on the system is used, the later ones only when the earlier are
    // missing.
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
    // Only WindowText changes, in a copy of the label's palette, so every other role keeps what
    // the label had.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

void Page::lockWhileBusy(std::initializer_list<QWidget*> controls) {
    // A QPointer turns null when its control is destroyed, so the busy code skips it rather than
    // touching a dead widget.
    for (QWidget* c : controls) lockedControls_.append(QPointer<QWidget>(c));
}

void Page::beginBusy(TextId what) {
    // The busy line is set on every call, nested ones too, so the text of the latest job shows.
    host_.setPageBusy(this, what);
    if (busyDepth_++ > 0) return;  // the controls' own state was kept at the first
    enabledBefore_.clear();
    for (const QPointer<QWidget>& c : std::as_const(lockedControls_)) {
        // A destroyed control still records false, keeping enabledBefore_ index for index with
        // lockedControls_.
        enabledBefore_.append(c && c->isEnabled());
        if (c) c->setEnabled(false);
    }
}

void Page::endBusy() {
    // An endBusy with nothing out does nothing, so the depth never goes below zero.
    if (busyDepth_ == 0 || --busyDepth_ > 0) return;  // another read or change of the page is still out
    host_.setPageBusy(this, TextId{});
    // value(i) gives false past the recorded list, so a control locked during a busy spell ends
    // that spell disabled.
    for (qsizetype i = 0; i < lockedControls_.size(); ++i)
        if (lockedControls_[i]) lockedControls_[i]->setEnabled(enabledBefore_.value(i));
}

void Page::readAdapter(std::function<void()> work, std::function<void()> show, bool sayBusy) {
    // Taken on the window thread before dispatch; both steps compare the current selection against
    // it.
    const std::uint64_t selection = host_.selection();
    if (sayBusy) beginBusy(TextId::BusyReading);
    host_.worker().run(
        AdapterWorker::Kind::Read,
        [this, selection, work = std::move(work)] {
            // Checked again as the worker starts: a read still queued when another selection came
            // in never touches the adapter.
            if (host_.selection() == selection) work();
        },
        this,
        [this, selection, sayBusy, show = std::move(show)] {
            // endBusy runs before the stale check, so the depth stays balanced even when nothing
            // is shown.
            if (sayBusy) endBusy();
            if (host_.selection() != selection) return;  // a later selection's read shows instead
            show();
        });
}

void Page::changeAdapter(std::function<void()> work, std::function<void()> show) {
    beginBusy(TextId::BusyApplying);
    // No selection is captured here: a change runs and shows even after the user has moved to
    // another page.
    host_.worker().run(AdapterWorker::Kind::Change, std::move(work), this, [this, show = std::move(show)] {
        endBusy();
        show();
    });
}

void Page::changeWatchingNetwork(std::function<bool()> work, std::function<void()> show) {
    struct Watch {
        std::optional<adapterops::NetworkShape> before;
        bool taken = false;
        std::optional<adapterops::NetworkVerdict> verdict;
    };
    // Shared because one closure fills it on the worker and later ones read it on the window
    // thread; each closure holds a reference, so it outlives this call.
    auto watch = std::make_shared<Watch>();
    changeAdapter(
        [watch, work = std::move(work)] {
            // Read before work, so it describes the network as it stood before the change.
            watch->before = adapterops::readNetworkShape();
            watch->taken = work();
        },
        [this, watch, show = std::move(show)] {
            show();
            // No wait follows when the adapter refused the change or the shape could not be read.
            if (!watch->taken || !watch->before) return;
            // The wait is itself a change, so the page stays busy and its controls locked until
            // the network has settled or the window closes.
            changeAdapter(
                [this, watch] {
                    if (host_.closing()) return;  // no word would be shown
                    const adapterops::NetworkVerdict verdict =
                        adapterops::settleNetwork(*watch->before, kNetworkSettle, [this] { return host_.closing(); });
                    // A wait cut short by a close judges a network still forming.
                    if (!host_.closing()) watch->verdict = verdict;
                },
                [this, watch] {
                    // Nothing is said when no verdict was kept or cutOff reports nothing lost.
                    if (!watch->verdict || !watch->verdict->cutOff()) return;
                    const adapterops::NetworkVerdict& v = *watch->verdict;
                    // A link that was up and is now down gets its own message; otherwise the
                    // message is filled with nodes left, nodes before and nodes after.
                    if (v.before.linkUp && !v.after->linkUp) host_.showText(text(TextId::ChangeTookLinkDown));
                    else
                        host_.showText(
                            text(TextId::ChangeCutNodesOff).arg(v.nodesLeft()).arg(v.before.nodes).arg(v.after->nodes));
                });
        });
}

void pairCheckBoxes(QCheckBox* on, QCheckBox* off) {
    // Each box sets the other to its own opposite; the echo finds the first box already in that
    // state, so setChecked emits nothing more and the loop stops.
    QObject::connect(on, &QCheckBox::toggled, off, [off](bool checked) { off->setChecked(!checked); });
    QObject::connect(off, &QCheckBox::toggled, on, [on](bool checked) { on->setChecked(!checked); });
}

}  // namespace coaxconsole
