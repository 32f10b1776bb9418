#include "vekCoreIntervalViews.h"

#include "PageMessages.h"

#include "core/vekCoreModel.h"
#include "persistence/vekNumberFormat.h"
#include "picture/vekCanvasHelper.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr TvColor cRed = 255;
constexpr TvColor cBlue = 0xFF0000;
constexpr TvColor cYellow = 0xFFFF;
constexpr TvColor cCyan = 0xFFFF00;
constexpr TvColor cWhite = 0xFFFFFF;

TvaControl &vPositionMarkerOf(TvCoreMarkerGraphicView &aView) { return aView.PositionMarker(); }

bool inRect(const QRect &aRect, const RvFPoint &aPoint)
{
    return aRect.left() <= aPoint.X && aPoint.X < aRect.left() + aRect.width() && aRect.top() <= aPoint.Y &&
           aPoint.Y < aRect.top() + aRect.height();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TvHeldKeys

TvHeldKeys::TvHeldKeys()
{
    if (qApp)
        qApp->installEventFilter(this);
}

TvHeldKeys::~TvHeldKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TvHeldKeys::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    switch (aEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(aEvent);
        if (!key->isAutoRepeat()) {
            if (aEvent->type() == QEvent::KeyPress)
                fDown.insert(key->key());
            else
                fDown.erase(key->key());
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        fDown.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(aWatched, aEvent);
}

// ---------------------------------------------------------------------------------------------
// TvSegmentGraphicView

TvSegmentGraphicView::TvSegmentGraphicView(TvaControl &aLayer, TvSegmentGraphicViewSyncer &aSyncer, TvSegment *aSegment,
                                           TvDataInputLink *aLink)
    : TvImageElementGraphicView(aLayer, aSegment, aLink), fSyncer(aSyncer), fSegment(aSegment),
      fSegmentNode(std::make_unique<TvaControl>(aLayer))
{
    TvaControl &node = *fSegmentNode;
    hookNode(node);
    node.SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) {
        paintSegment(aBuffer, aColorCanvas);
    });
    node.SetOnMouseDown([this](TvaControl *, Qt::MouseButton aButton, TvShiftState aShift, int X, int Y) {
        fSyncer.onSegmentGraphicViewMouseDown(this, aButton, aShift, X, Y);
    });
    node.SetOnMouseMove([this](TvaControl *, TvShiftState, int X, int Y) { showHint(X, Y); });
    node.SetOnDragOver([](TvaControl *, TvaControl *, int, int, TvaDragState, bool &aAccept) { aAccept = true; });
    node.SetOnDragDrop([this](TvaControl *, TvaControl *aSource, int X, int Y) {
        fSyncer.dropOnSegment(this, aSource, X, Y);
    });
    node.setPopupMenu(&fSyncer.PopupMenu());
    node.SetOnBeforeMenuPopup([this](TvaControl *, QMenu *) { fSyncer.setPopupSegmentGraphicView(this); });
    node.SetOnSelectInRect([this](TvaControl *, const QRect &aRect) {
        if (!Segment() || !area())
            return;
        for (const RvFPoint &point : {fSegment->StartPoint(), fSegment->MidPoint(), fSegment->EndPoint()})
            if (inRect(aRect, area()->BitmapToControl(point))) {
                setSelected(true);
                return;
            }
    });

    fStartMarker = std::make_unique<TvaMarker>(node);
    fEndMarker = std::make_unique<TvaMarker>(node);
    fMidMarker = std::make_unique<TvaMarker>(node);
    fEndMarker->BringToFront(false);
    hookMarker(*fStartMarker, TvSegmentPoint::spStart);
    hookMarker(*fEndMarker, TvSegmentPoint::spEnd);
    hookMarker(*fMidMarker, TvSegmentPoint::spMid);
    updateVisibility();
    sayWhereSegmentIsDrawn();
}

TvSegmentGraphicView::~TvSegmentGraphicView()
{
    if (fSyncer.PopupSegmentGraphicView() == this)
        fSyncer.setPopupSegmentGraphicView(nullptr);
    fMidMarker.reset();
    fEndMarker.reset();
    fStartMarker.reset();
    fSegmentNode.reset();
}

void TvSegmentGraphicView::hookMarker(TvaMarker &aMarker, TvSegmentPoint aPoint)
{
    aMarker.setSize({11.0, 11.0});
    hookNode(aMarker);
    aMarker.SetOnMove([this, &aMarker, aPoint](TvaControl *) {
        sayWhereSegmentIsDrawn(); // the line follows the handle, stored or not
        if (settingCentres() || fMoving || !Segment())
            return;
        QScopedValueRollback guard(fMoving, true);
        switch (aPoint) {
        case TvSegmentPoint::spStart:
            fSegment->setStartPoint(aMarker.Centre());
            break;
        case TvSegmentPoint::spMid:
            fSegment->setMidPoint(aMarker.Centre());
            break;
        case TvSegmentPoint::spEnd:
            fSegment->setEndPoint(aMarker.Centre());
            break;
        }
    });
    aMarker.SetOnMouseUp([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) {
        if (!Segment())
            return;
        fSegment->FixDirection();
        saveElement();
        fSyncer.segmentHandleReleased(this);
    });
}

void TvSegmentGraphicView::paintSegment(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    if (!Segment())
        return;
    const RvFPoint start = fStartMarker->ControlCentre();
    const RvFPoint end = fEndMarker->ControlCentre();
    const RvFPoint along = end.Sub(start);
    // A segment just placed has no length yet and so no direction: its handles show it alone.
    if (along.Norm() == 0.0)
        return;
    const RvFPoint u = along.Scale(1.0 / along.Norm());
    const RvFPoint n{-u.Y, u.X};
    if (aColorCanvas.Active()) {
        QPainter &colors = aColorCanvas.Painter();
        colors.setPen(QPen(TvaColorCanvas::IndexColor(fSegmentNode->MouseColor()), 4));
        colors.drawLine(vRoundToPixel(start), vRoundToPixel(end));
    }
    if (!aBuffer.Drawing())
        return;
    TCanvasHelper canvas(aBuffer);

    TvColor line = cRed;
    if (fSegment->Solidity() == segMatrixRubble)
        line = cCyan;
    else if (fSegment->CoreOrientation() == TvCoreOrientation::coTopside)
        line = cBlue;
    else if (fSegment->CoreOrientation() == TvCoreOrientation::coUnoriented)
        line = cYellow;
    canvas.DrawLine(start, end, line, 1);

    const TvColor tick = fSegment->CoreBreak() == cbMechanical ? cRed : fSegment->CoreBreak() == cbNatural ? cYellow : cBlue;
    canvas.DrawLine(start, start.Add(n.Scale(10.0)), tick, 2);

    const bool mouseOver = fSegmentNode->HasMouseFocus();
    if (mouseOver) {
        canvas.DrawLine(start.Add(n.Scale(5.0)), end.Add(n.Scale(5.0)), cYellow, 1);
        canvas.DrawLine(start.Sub(n.Scale(5.0)), end.Sub(n.Scale(5.0)), cYellow, 1);
    }
    if ((mouseOver || Selected()) && area()) {
        canvas.DrawLine(area()->BitmapToControl(fSegment->TopEdgeStart()), area()->BitmapToControl(fSegment->TopEdgeEnd()),
                        cRed, 1);
        canvas.DrawLine(area()->BitmapToControl(fSegment->BottomEdgeStart()),
                        area()->BitmapToControl(fSegment->BottomEdgeEnd()), cRed, 1);
    }
}

void TvSegmentGraphicView::sayWhereSegmentIsDrawn()
{
    if (!fSegmentNode || !fStartMarker || !fMidMarker || !fEndMarker)
        return; // still being built
    const RvFPoint start = fStartMarker->Centre();
    QRectF box(start.X, start.Y, 0.0, 0.0);
    std::vector<RvFPoint> reached{fEndMarker->Centre()};
    if (Segment())
        reached.insert(reached.end(), {fSegment->TopEdgeStart(), fSegment->TopEdgeEnd(), fSegment->BottomEdgeStart(),
                                       fSegment->BottomEdgeEnd()});
    for (const RvFPoint &point : reached)
        box = QRectF(QPointF(std::min(box.left(), point.X), std::min(box.top(), point.Y)),
                     QPointF(std::max(box.right(), point.X), std::max(box.bottom(), point.Y)));
    // The break tick stands 10 pixels off the start, two pixels wide; the hit band is four wide.
    fSegmentNode->setPaintReach(12.0, box);
}

void TvSegmentGraphicView::showHint(int X, int Y)
{
    if (!Segment() || !area())
        return;
    const RvFPoint at = area()->ControlToBitmap(X, Y);
    const QString hint = QStringLiteral("Std Depth: %1\r\nStacked Depth: %2")
                             .arg(vFormatFloat(fSegment->ImagePointToStdDepth(at), 3),
                                  vFormatFloat(fSegment->ImagePointToStackedDepth(at), 3));
    QWidget *viewport = area()->viewport();
    viewport->setToolTip(hint);
    // The segment lit under the mouse is drawn again by the picture control when the mouse comes
    // or goes; a move along it changes nothing drawn.
    QToolTip::showText(viewport->mapToGlobal(QPoint(X, Y)), hint, viewport);
}

void TvSegmentGraphicView::updateVisibility()
{
    const bool show = Segment() && (Selected() || fSegment->getLengthM() == 0.0);
    for (TvaMarker *marker : {fStartMarker.get(), fMidMarker.get(), fEndMarker.get()})
        if (marker)
            marker->setVisible(show);
    if (!Segment())
        fSegmentNode->setVisible(false);
}

void TvSegmentGraphicView::doSetSelected()
{
    fSegmentNode->setIsSelected(Selected());
    updateVisibility();
}

void TvSegmentGraphicView::doElementChanged()
{
    if (!fMoving) {
        placeMarker(*fStartMarker, fSegment->StartPoint());
        placeMarker(*fMidMarker, fSegment->MidPoint());
        placeMarker(*fEndMarker, fSegment->EndPoint());
    }
    updateVisibility();
    sayWhereSegmentIsDrawn();
    fSegmentNode->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TvCoreMarkerGraphicView

// The box's focus and Enter key. The box comes up holding the present value, and what the user
// types replaces it: the whole text is selected whenever the box takes the focus. Every size typed
// is the value at once, so that nothing that moves the picture on or reads the core before Enter
// (a tool button, which takes no focus; a menu, whose pop-up takes the focus only for a moment;
// the box going with its view) finds the value as it was. A text that is no size (a slip of the
// decimal separator, a box typed empty) puts back the value from before the typing: "1,5" passes
// through "1" on its way, and 1 is nobody's depth. The row is written when the typing is committed
// by Enter or by leaving the box; a box that goes with its view asks the page to write it.
class TvCoreMarkerGraphicView::TvEditHandler : public QObject
{
public:
    explicit TvEditHandler(TvCoreMarkerGraphicView &aView) : fView(aView) {}

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        switch (aEvent->type()) {
        case QEvent::FocusIn:
            fView.setSelected(true);
            fView.fEdit->selectAll();
            // The press that gave the focus goes on to put the cursor where it was pressed; the
            // text is selected again once it is released, unless it dragged a selection of its own.
            fSelectOnRelease = static_cast<QFocusEvent *>(aEvent)->reason() == Qt::MouseFocusReason;
            break;
        case QEvent::MouseButtonRelease: {
            const bool select = fSelectOnRelease;
            fSelectOnRelease = false;
            if (select && !fView.fEdit->hasSelectedText()) {
                // After the line edit has taken the release itself.
                fView.fEdit->event(aEvent);
                fView.fEdit->selectAll();
                return true;
            }
            break;
        }
        case QEvent::FocusOut:
            fSelectOnRelease = false;
            // The box's own context menu takes the focus for a moment: nothing is committed yet.
            if (static_cast<QFocusEvent *>(aEvent)->reason() == Qt::PopupFocusReason)
                break;
            fView.commitText();
            fView.refreshText();
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(aEvent)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                fView.enterPressed();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(aWatched, aEvent);
    }

private:
    TvCoreMarkerGraphicView &fView;
    bool fSelectOnRelease = false;
};

TvCoreMarkerGraphicView::TvCoreMarkerGraphicView(TvaControl &aLayer, TvCoreMarkerInterval *aElement,
                                                 TvDataInputLink *aLink, TvColor aTextColor)
    : TvImageElementGraphicView(aLayer, aElement, aLink), fElement(aElement), fTextColor(aTextColor)
{
    fPositionMarker = vViews::MakeBarMarker(Graph(), 24.0, 4.0, [this] { return markerColor(); });
    hookNode(*fPositionMarker);
    Graph().SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (aBuffer.Drawing())
            paintLabel(aBuffer);
    });
    fPositionMarker->setCentre(aElement->Position());
    fPositionMarker->SetOnMove([this](TvaControl *) {
        placeEdit();
        if (settingCentres() || fMoving || !ImageElement())
            return;
        QScopedValueRollback guard(fMoving, true);
        fElement->setPosition(fPositionMarker->Centre());
    });
    fPositionMarker->SetOnMouseUp([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) {
        if (!ImageElement())
            return;
        if (auto *core = dynamic_cast<TvCore *>(&fElement->Core()))
            core->InsertCoreInterval(fElement);
        saveElement();
        // A block or spacer moved along the core changes the runs on either side of it.
        if (link())
            link()->CoreEditEnded(ImageElement());
    });
    fPositionMarker->SetOnGraphicsAreaChange([this](TvaControl *) { placeEdit(); });

    if (TvaGraphicsAreaControl *picture = area()) {
        fEdit = new TvTKEdit(picture->viewport());
        fEdit->setFocusPolicy(Qt::ClickFocus);
        fEdit->hide();
        fEditHandler = std::make_unique<TvEditHandler>(*this);
        fEdit->installEventFilter(fEditHandler.get());
        QObject::connect(fEdit.data(), &QLineEdit::textChanged, fEditHandler.get(), [this] {
            fitEditToText();
            if (!fSettingEditText)
                takeTypedText();
        });
    }
    // The text comes with the first selection, once the kind's value can be read.
    if (fEdit)
        fitEditToText();
}

TvCoreMarkerGraphicView::~TvCoreMarkerGraphicView()
{
    if (fEdit) {
        fEdit->removeEventFilter(fEditHandler.get());
        QObject::disconnect(fEdit.data(), nullptr, fEditHandler.get(), nullptr);
        // The box goes while the user may still be typing in it (the picture moved on to another
        // image): what was typed is the value already, and the typing is over. Nothing is written
        // while the views are being taken down, where a failure could not be reported: the page
        // writes the row once the event that took the box away is over.
        if (ImageElement() && link() && fEdit->isModified()) {
            link()->ValueLeftInBox(ImageElement());
            link()->CoreEditEnded(ImageElement());
        }
        fEdit->hide();
        delete fEdit.data();
    }
    fEditHandler.reset();
    fPositionMarker.reset();
}

QString TvCoreMarkerGraphicView::valueText() const { return vFormatFloat(ImageElement() ? value() : 0.0, 2); }

void TvCoreMarkerGraphicView::placeEdit()
{
    if (!fEdit || !area())
        return;
    const QPoint centre = vRoundToPixel(fPositionMarker->ControlCentre());
    fEdit->move(centre.x() - fEdit->width() / 2, centre.y() - 14 - fEdit->height());
}

void TvCoreMarkerGraphicView::fitEditToText()
{
    // 40 pixels hold a spacer's length, not the depth of a block a hundred metres down: there the
    // box scrolled its text and showed "00.00" for 100.00. It widens to show its text whole and
    // stays centred over its marker.
    constexpr int cNarrowest = 40;
    // Inside its frame a line edit keeps two pixels each side of the text, and one for the cursor.
    constexpr int cTextPadding = 2 * 2 + 1;
    const int frame = fEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, fEdit);
    const QMargins margins = fEdit->textMargins();
    const int needed = fEdit->fontMetrics().horizontalAdvance(fEdit->text()) + 2 * frame + cTextPadding +
                       margins.left() + margins.right();
    fEdit->setFixedWidth(std::max(cNarrowest, needed));
    placeEdit();
}

void TvCoreMarkerGraphicView::refreshText()
{
    if (!fEdit)
        return;
    // What the user is typing is not rewritten under the cursor: it is the value already, and
    // the two decimals shown would round it or leave the cursor amid them.
    if (fEdit->hasFocus() && fEdit->isModified())
        return;
    QScopedValueRollback guard(fSettingEditText, true);
    fValueBeforeTyping.reset();
    fEdit->setText(valueText());
    fEdit->SetColor(vColorToQColor(cWhite));
    // A value shown afresh in a box that has the keyboard (the element selected once more by the
    // press that placed it) is typed over, as when the box took the focus.
    if (fEdit->hasFocus())
        fEdit->selectAll();
}

bool TvCoreMarkerGraphicView::typedValue(double &aValue) const
{
    return vTryStrToFloat(fEdit->text(), aValue) && aValue >= 0.0;
}

void TvCoreMarkerGraphicView::showWhetherTextIsValid()
{
    double typed = 0.0;
    fEdit->SetColor(vColorToQColor(typedValue(typed) ? cWhite : cRed));
}

void TvCoreMarkerGraphicView::takeTypedText()
{
    if (!fEdit || !ImageElement())
        return;
    showWhetherTextIsValid();
    // Only what the user typed is taken, never the text the box was given: that holds the value
    // rounded to two decimals.
    if (!fEdit->isModified())
        return;
    if (!fValueBeforeTyping)
        fValueBeforeTyping = value();
    double typed = 0.0;
    const double taken = typedValue(typed) ? typed : *fValueBeforeTyping;
    if (taken == value())
        return;
    QScopedValueRollback guard(fSettingEditText, true);
    setValue(taken);
}

void TvCoreMarkerGraphicView::commitText()
{
    if (!fEdit || !ImageElement())
        return;
    showWhetherTextIsValid();
    fValueBeforeTyping.reset();
    if (fEdit->isModified()) {
        fEdit->setModified(false);
        saveElement();
    }
    if (link())
        link()->CoreEditEnded(ImageElement());
}

void TvCoreMarkerGraphicView::enterPressed()
{
    commitText();
    if (area())
        area()->setFocus();
    setSelected(false);
}

namespace {

// The label's font: the painter's own (on the picture's frame, the program's), 10 point bold.
QFont vLabelFont(QFont aFont)
{
    aFont.setPointSize(10);
    aFont.setBold(true);
    return aFont;
}

} // namespace

void TvCoreMarkerGraphicView::sayHowFarLabelDraws()
{
    // The label stands centred above the bar, a box round the value: how far it reaches from the
    // bar's centre, with room for rounding and a few more digits. Said again whenever the value may
    // have changed, so that a click or a move renews only the block's own part of the picture.
    const QFontMetrics metrics(vLabelFont(QFont()));
    const int w = metrics.horizontalAdvance(valueText()), h = metrics.height();
    Graph().setPaintReach(std::max(w / 2 + 12, h + 18));
}

void TvCoreMarkerGraphicView::paintLabel(TvaPaintBuffer &aBuffer)
{
    if (!ImageElement() || !fPositionMarker->Visible())
        return;
    const QPoint centre = vRoundToPixel(fPositionMarker->ControlCentre());
    const int x = centre.x(), y = centre.y();
    QPainter &painter = aBuffer.Painter();
    const QFont font = vLabelFont(painter.font());
    const QFont previous = painter.font();
    painter.setFont(font);
    const QString text = valueText();
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text), h = metrics.height();
    const int left = x - w / 2 - 2, top = y - h - 16, right = x + w / 2 + 2, bottom = y - 14;
    aBuffer.DrawDarkTransparentRect(QRect(left, top, right - left, bottom - top));
    painter.setPen(vColorToQColor(fTextColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(QRect(x - w / 2, y - h - 15, w + 1, h), Qt::AlignLeft | Qt::AlignTop, text);
    painter.setFont(previous);
}

void TvCoreMarkerGraphicView::doSetSelected()
{
    fPositionMarker->setIsSelected(Selected());
    if (!fEdit)
        return;
    fEdit->setVisible(Selected());
    // While a typed value is being handed over, the box keeps what is typed.
    if (!fSettingEditText)
        refreshText();
}

void TvCoreMarkerGraphicView::doElementChanged()
{
    if (!fMoving)
        placeMarker(*fPositionMarker, fElement->Position());
    placeEdit();
    sayHowFarLabelDraws();
}

TvCoreBlockGraphicView::TvCoreBlockGraphicView(TvaControl &aLayer, TvCoreBlock *aCoreBlock, TvDataInputLink *aLink)
    : TvCoreMarkerGraphicView(aLayer, aCoreBlock, aLink, cYellow), fCoreBlock(aCoreBlock)
{
    // A core block's numbers are on the Depth Log page.
    PositionMarker().SetOnDblClick([this](TvaControl *) {
        if (link())
            link()->ShowDepthLogPage();
    });
    sayHowFarLabelDraws();
}

void TvCoreBlockGraphicView::setValue(double aValue) { fCoreBlock->setCoreBlockDepthM(aValue); }

TvSpacerGraphicView::TvSpacerGraphicView(TvaControl &aLayer, TvSpacer *aSpacer, TvDataInputLink *aLink)
    : TvCoreMarkerGraphicView(aLayer, aSpacer, aLink, cRed), fSpacer(aSpacer)
{
    sayHowFarLabelDraws();
}

void TvSpacerGraphicView::setValue(double aValue) { fSpacer->setLengthM(aValue); }

// ---------------------------------------------------------------------------------------------
// TvSegmentGraphicViewSyncer

TvSegmentGraphicViewSyncer::TvSegmentGraphicViewSyncer(TvaGraphicsAreaControl &aArea, TvDataInputLink *aLink)
    : TvElementViewSyncer(*aArea.RootControl(), aLink), fMenu(std::make_unique<QMenu>())
{
    buildMenu();
}

TvSegmentGraphicViewSyncer::~TvSegmentGraphicViewSyncer()
{
    StopListeningToAll();
    // The views hang on to the menu: they go first.
    setImage(nullptr);
}

std::unique_ptr<TvSegmentGraphicView> TvSegmentGraphicViewSyncer::makeView(TvSegment *aSegment)
{
    return std::make_unique<TvSegmentGraphicView>(Layer(), *this, aSegment, fLink);
}

void TvSegmentGraphicViewSyncer::setModelRoot(TvRadio *aModelRoot)
{
    if (vFollowInstead(*this, fModelRoot, aModelRoot))
        sync();
}

QAction *TvSegmentGraphicViewSyncer::addItem(QMenu &aMenu, const QString &aCaption, std::function<void()> aAction)
{
    QAction *action = aMenu.addAction(aCaption);
    // Solidity and fracture make the core's RQD, a cut a new piece: the figures follow at once.
    QObject::connect(action, &QAction::triggered, fMenu.get(), [this, aAction] {
        aAction();
        if (fLink)
            fLink->CoreEditEnded(fPopupView ? fPopupView->Segment() : nullptr);
    });
    return action;
}

void TvSegmentGraphicViewSyncer::buildMenu()
{
    QMenu &menu = *fMenu;
    QMenu *orientation = menu.addMenu(QStringLiteral("Orientation"));
    using O = TvCoreOrientation;
    addItem(*orientation, QStringLiteral("Bottomside"), [this] { setSelectedSegsOrientation(O::coBottomside, true); });
    addItem(*orientation, QStringLiteral("Topside"), [this] { setSelectedSegsOrientation(O::coTopside, true); });
    addItem(*orientation, QStringLiteral("None"), [this] { setSelectedSegsOrientation(O::coUnoriented, false); });
    orientation->addSeparator();
    addItem(*orientation, QStringLiteral("Topside excl. unoriented"),
            [this] { setSelectedSegsOrientation(O::coTopside, false); });
    addItem(*orientation, QStringLiteral("Bottomside excl. unoriented"),
            [this] { setSelectedSegsOrientation(O::coBottomside, false); });
    QMenu *solidity = menu.addMenu(QStringLiteral("Solidity"));
    addItem(*solidity, QStringLiteral("Solid"), [this] {
        if (Log())
            Log()->SegmentsSetSolidity(segSolid);
    });
    addItem(*solidity, QStringLiteral("Matrix/Rubble"), [this] {
        if (Log())
            Log()->SegmentsSetSolidity(segMatrixRubble);
    });
    QMenu *fracture = menu.addMenu(QStringLiteral("Fracture"));
    addItem(*fracture, QStringLiteral("Mechanical"), [this] { setSelectedSegsCoreBreak(cbMechanical); });
    addItem(*fracture, QStringLiteral("Natural"), [this] { setSelectedSegsCoreBreak(cbNatural); });
    addItem(*fracture, QStringLiteral("None"), [this] { setSelectedSegsCoreBreak(cbNone); });
    menu.addSeparator();
    addItem(menu, QStringLiteral("Cut"), [this] {
        if (fPopupView && fArea)
            cutSegmentGraphicView(fPopupView, fArea->LastClickPos());
    });
    addItem(menu, QStringLiteral("Join"), [this] { joinSelectedSegments(); });
}

void TvSegmentGraphicViewSyncer::setSelectedSegsOrientation(TvCoreOrientation aOrientation, bool aApplyToAll)
{
    fCurrentSegOrientation = aOrientation;
    if (Log())
        Log()->SegmentsSetCoreOrientation(aOrientation, aApplyToAll);
}

void TvSegmentGraphicViewSyncer::setSelectedSegsCoreBreak(TvCoreBreak aCoreBreak)
{
    fCurrentSegCoreBreak = aCoreBreak;
    if (Log())
        Log()->SegmentsSetCoreBreak(aCoreBreak);
}

void TvSegmentGraphicViewSyncer::joinSelectedSegments()
{
    if (!Log())
        return;
    if (!fArea) {
        Log()->SegmentsJoin();
        return;
    }
    {
        TvaScreenUpdateGuard update(*fArea);
        Log()->SegmentsJoin();
    }
    fArea->Invalidate();
}

TvSegment *TvSegmentGraphicViewSyncer::PlaceSegment(const RvFPoint &aBitmapPosition)
{
    TvDataMarker *marker = activeDataMarker();
    if (!marker || !Log() || !Image())
        return nullptr;
    TvSegment *segment = Log()->PlaceSegment(marker, Image(), aBitmapPosition);
    if (!segment)
        return nullptr;
    segment->setCoreOrientation(fCurrentSegOrientation);
    // The user drags the segment out from the placing press.
    takePlacingPress(segment, [](TvSegmentGraphicView &aView) -> TvaControl & { return aView.EndMarker(); });
    return segment;
}

void TvSegmentGraphicViewSyncer::segmentHandleReleased(TvSegmentGraphicView *aView)
{
    TvSegment *segment = aView->Segment();
    if (!segment || !Log())
        return;
    if (!segment->StartPoint().Equal(segment->EndPoint())) {
        // A segment just dragged out has its end now, one dragged longer or shorter its length.
        if (fLink)
            fLink->CoreEditEnded(segment);
        return;
    }
    // The handle that is being let go belongs to the view that the removal frees: remove once the
    // release is over, and only what is still there and still has no length.
    const QUuid id = segment->IDGUID();
    QTimer::singleShot(0, fMenu.get(), [this, id] {
        TvSegment *found = nullptr;
        if (Log() && Log()->FindSegmentByGUID(id, found) && found->StartPoint().Equal(found->EndPoint()))
            Log()->RemoveSegment(found);
    });
}

void TvSegmentGraphicViewSyncer::onSegmentGraphicViewMouseDown(TvSegmentGraphicView *aView, Qt::MouseButton,
                                                               TvShiftState aShift, int X, int Y)
{
    if (!aView->Segment() || !fArea)
        return;
    if (fHeldKeys.IsDown(Qt::Key_W)) {
        cutSegmentGraphicView(aView, fArea->ControlToBitmap(X, Y));
        return;
    }
    if (aShift.IsExactly(Qt::NoModifier, Qt::LeftButton)) {
        fArea->UnselectAll();
        aView->setSelected(true);
    } else if (aShift.IsExactly(Qt::ControlModifier, Qt::LeftButton)) {
        aView->setSelected(!aView->Selected());
    } else if (aShift.Buttons.testFlag(Qt::RightButton)) {
        aView->setSelected(true);
    } else if (aShift.IsExactly(Qt::ShiftModifier, Qt::LeftButton)) {
        placeItemOnSegment(aView->Segment(), X, Y);
    }
    if (fLink)
        fLink->ShowDataInputPage();
}

void TvSegmentGraphicViewSyncer::cutSegmentGraphicView(TvSegmentGraphicView *aView, const RvFPoint &aPosition)
{
    if (!Log() || !aView->Segment())
        return;
    TvSegment *lower = Log()->CutSegment(aView->Segment(), aPosition);
    if (!lower)
        return;
    {
        std::optional<TvaScreenUpdateGuard> update;
        if (fArea)
            update.emplace(*fArea);
        aView->setSelected(false);
        if (TvSegmentGraphicView *lowerView = ViewOf(lower)) {
            lowerView->setSelected(false);
            lowerView->SegmentNode().BringToFront(true);
        }
    }
    if (fArea)
        fArea->Invalidate();
    // The two pieces have their depths once the core is worked out again.
    if (fLink)
        fLink->CoreEditEnded(lower);
}

void TvSegmentGraphicViewSyncer::placeItemOnSegment(TvSegment *aSegment, int X, int Y)
{
    TvDataMarker *marker = activeDataMarker();
    if (!marker || !aSegment || !fArea || !fArea->InPaintAreaClipRect(RvFPoint{double(X), double(Y)}))
        return;
    marker->setVisible(true);
    const RvFPoint at = fArea->ControlToBitmap(X, Y);
    // The item goes to the log of the matching item syncer, and its new view is selected.
    auto place = [](auto *aSyncer, auto &&aPlace) {
        if (!aSyncer || !aSyncer->Log())
            return false;
        if (auto *element = aPlace(*aSyncer->Log()))
            if (auto *view = aSyncer->ViewOf(element))
                view->setSelected(true);
        return true;
    };
    const RvItemSyncers &s = fItemSyncers;
    bool placed = false;
    switch (marker->DataType()) {
    case TvDataMarker::dmPoint:
        placed = place(s.fPointItems, [&](TvPointItemLog &aLog) { return aLog.PlacePointItem(marker, aSegment, at); });
        break;
    case TvDataMarker::dmStructure:
        placed = place(s.fStructures, [&](TvStructureLog &aLog) { return aLog.PlaceStructure(marker, aSegment, at); });
        break;
    case TvDataMarker::dmContinuousInterval:
        placed = place(s.fEndPoints,
                       [&](TvContIntervalEndPointLog &aLog) { return aLog.PlaceEndPoint(marker, aSegment, at); });
        break;
    case TvDataMarker::dmDiscreteInterval:
        placed = place(s.fDiscreteIntervals,
                       [&](TvDiscreteIntervalLog &aLog) { return aLog.PlaceInterval(marker, aSegment, at); });
        break;
    default:
        // A core block, a spacer, a piece of core or a free item lies between the pieces, not on
        // one: the press places nothing, and the status bar says where such an item goes.
        vShowStatus(fArea, QStringLiteral("\"%1\" is not placed on a piece of core: a core block, spacer, piece "
                                          "of core or free item is placed on free picture. Shift+click beside "
                                          "the piece's line.")
                               .arg(marker->Name()));
        break;
    }
    // The new item's depths, and the figures of the intervals it closes, are worked out at once,
    // as after placing on free picture.
    if (placed && Log())
        Log()->Core().DoFullCalculation();
}

void TvSegmentGraphicViewSyncer::dropOnSegment(TvSegmentGraphicView *aView, TvaControl *aSource, int X, int Y)
{
    TvSegmentDropTarget *owner = TvDropMarkerRegistry::OwnerOf(aSource);
    if (!owner || !aView->Segment() || !fArea)
        return;
    owner->DropMarkerOntoSegment(aSource, aView->Segment(), fArea->ControlToBitmap(X, Y));
}

// ---------------------------------------------------------------------------------------------
// TvCoreBlockGraphicViewSyncer

TvCoreBlockGraphicViewSyncer::TvCoreBlockGraphicViewSyncer(TvaGraphicsAreaControl &aArea, TvDataInputLink *aLink)
    : TvImageElementViewSyncer(*aArea.RootControl(), aLink),
      fPictureMenu(std::make_unique<QMenu>())
{
    QAction *place = fPictureMenu->addAction(QStringLiteral("Place New Core Block"));
    QObject::connect(place, &QAction::triggered, fPictureMenu.get(), [this] {
        if (!fArea)
            return;
        const QPoint at = vRoundToPixel(fArea->BitmapToControl(fArea->LastClickPos()));
        PlaceNewCoreBlockAt(at.x(), at.y());
    });
    aArea.setPopupMenu(fPictureMenu.get());
    fMenuArea = &aArea;
}

TvCoreBlockGraphicViewSyncer::~TvCoreBlockGraphicViewSyncer()
{
    if (fMenuArea)
        fMenuArea->setPopupMenu(nullptr);
}

TvCoreBlock *TvCoreBlockGraphicViewSyncer::PlaceCoreBlock(const RvFPoint &aBitmapPosition, bool aPlaceNew)
{
    TvDataMarker *marker = activeDataMarker();
    if (!marker || !Log() || !Image())
        return nullptr;
    TvCoreBlock *block = Log()->PlaceCoreBlock(marker, Image(), aBitmapPosition, aPlaceNew);
    // The value is typed next: the box takes the keyboard.
    if (auto *view = takePlacingPress(block, vPositionMarkerOf))
        view->Edit().setFocus();
    return block;
}

TvCoreBlock *TvCoreBlockGraphicViewSyncer::PlaceNewCoreBlockAt(int X, int Y)
{
    TvDataMarker *marker = activeDataMarker();
    if (!marker || marker->DataType() != TvDataMarker::dmCoreBlock || !fArea ||
        !fArea->InPaintAreaClipRect(RvFPoint{double(X), double(Y)}))
        return nullptr;
    marker->setVisible(true);
    fArea->UnselectAll();
    return PlaceCoreBlock(fArea->ControlToBitmap(X, Y), true);
}

// ---------------------------------------------------------------------------------------------
// TvSpacerGraphicViewSyncer

TvSpacerGraphicViewSyncer::TvSpacerGraphicViewSyncer(TvaGraphicsAreaControl &aArea, TvDataInputLink *aLink)
    : TvImageElementViewSyncer(*aArea.RootControl(), aLink)
{
}

TvSpacer *TvSpacerGraphicViewSyncer::PlaceSpacer(const RvFPoint &aBitmapPosition)
{
    TvDataMarker *marker = activeDataMarker();
    if (!marker || !Log() || !Image())
        return nullptr;
    TvSpacer *spacer = Log()->PlaceSpacer(marker, Image(), aBitmapPosition);
    // The value is typed next: the box takes the keyboard.
    if (auto *view = takePlacingPress(spacer, vPositionMarkerOf))
        view->Edit().setFocus();
    return spacer;
}
