#pragma once

#include "picture/vekGraphicsArea.h"

#include <QString>

#include <memory>

// One axis of a 2D plot: maps values linearly onto the plot's client area, leaving a margin of
// PixelMargin pixels on each side, draws grey lines at its minimum and maximum with their values,
// and shows its caption. Axes paint nothing onto the colour-index bitmap, so they are never hit.
class Tv2DAxis : public TvaControl
{
public:
    Tv2DAxis(TvaControl &aParent, const QString &aCaption);
    ~Tv2DAxis() override { SubtreeExtent(); }

    QString Caption() const { return fCaption; }
    void setCaption(const QString &aCaption);
    double MinVal() const { return fMinVal; }
    void setMinVal(double aValue);
    double MaxVal() const { return fMaxVal; }
    void setMaxVal(double aValue);
    int PixelMargin() const { return fPixelMargin; }
    void setPixelMargin(int aMargin);

    // The pixel of a value, -1 when the axis has no extent or the value is not a number; values
    // outside the axis map outside its margins, held to a range that any canvas still draws.
    virtual int ValToPixel(double aVal) const = 0;
    // The value at a pixel, -1 when the client area leaves no room between the margins.
    virtual double PixelToVal(int aPixel) const = 0;

    // The axis whose scale this one shares (none: each axis fills its own room). Where both axes of
    // a plot share, a metre is as many pixels across as up: the axis that would stretch its range
    // further takes the other's scale, and its range sits centred in its room between wider margins.
    void setScalePartner(const Tv2DAxis *aPartner);

protected:
    // The client area's extent along this axis.
    int clientExtent(bool aHorizontal) const;
    virtual int ownExtent() const = 0;
    // (extent - 2 margin) x (v - min) / (max - min): the offset of a value from the first margin.
    bool tryScaledOffset(double aVal, int aExtent, double &aOffset) const;
    // With a scale partner: the pixel offset of aVal from the near edge of the client area, and the
    // value at a pixel offset from it; false when the shared scale does not apply (no partner, an
    // axis without extent or room), and then the axis maps on its own.
    bool trySharedOffset(double aVal, double &aOffset) const;
    bool trySharedValue(double aOffset, double &aVal) const;
    QString valueText(double aVal) const;

private:
    // Pixels per unit with the axis filling its room; 0 when it has no extent or no room.
    double ownPixelsPerUnit() const;
    // The shared scale and the pixel where the minimum lies, counted from the near edge.
    bool trySharedScale(double &aPixelsPerUnit, double &aStart) const;

    QString fCaption;
    double fMinVal = 0.0;
    double fMaxVal = 1.0;
    int fPixelMargin = 50;
    const Tv2DAxis *fScalePartner = nullptr;
};

class Tv2DXAxis : public Tv2DAxis
{
public:
    explicit Tv2DXAxis(TvaControl &aParent) : Tv2DAxis(aParent, QStringLiteral("X")) {}
    int ValToPixel(double aVal) const override;
    double PixelToVal(int aPixel) const override;
    void doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) override;

protected:
    int ownExtent() const override { return clientExtent(true); }
};

// The Y axis runs upwards: larger values lie higher on the control.
class Tv2DYAxis : public Tv2DAxis
{
public:
    explicit Tv2DYAxis(TvaControl &aParent) : Tv2DAxis(aParent, QStringLiteral("Y")) {}
    int ValToPixel(double aVal) const override;
    double PixelToVal(int aPixel) const override;
    void doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) override;

protected:
    int ownExtent() const override { return clientExtent(false); }
};

// A plain x-y plot: a picture control without picture, zoom or pan, whose node tree holds an X and
// a Y axis; views add their series as further nodes and place points with the axes' ValToPixel.
class Tv2DPlot : public TvaGraphicsAreaControl
{
    Q_OBJECT

public:
    explicit Tv2DPlot(QWidget *aParent = nullptr);
    ~Tv2DPlot() override;

    Tv2DXAxis *XAxis() const { return fXAxis.get(); }
    Tv2DYAxis *YAxis() const { return fYAxis.get(); }

    // Whether both axes show one scale, so that a shape drawn in the plot keeps its proportions
    // (a map, a section); off at first.
    bool EqualScale() const { return fEqualScale; }
    void setEqualScale(bool aEqualScale);

    QRect getPaintAreaClipRect() const override;
    void EnableConstrainedScroll() override {}
    void DisableConstrainedScroll() override {}

private:
    std::unique_ptr<Tv2DXAxis> fXAxis;
    std::unique_ptr<Tv2DYAxis> fYAxis;
    bool fEqualScale = false;
};
