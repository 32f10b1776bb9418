#pragma once

#include "maths/vekAlgebra.h"
#include "maths/vekPolynomials.h"

#include <cstdint>
#include <memory>
#include <vector>

// A surveyed point of a borehole path: metres along the hole and a direction (or, for surveys given as
// coordinates, a position).
class TvPathElement
{
public:
    TvPathElement() = default;
    TvPathElement(double aDepth, const RvVector &aVector) : Depth(aDepth), Vector(aVector) {}

    double Depth = 0.0;
    RvVector Vector;
};

// The caller's list of path elements, ordered by depth with distinct depths. Held by value: a survey
// may have a million stations.
using TvPathElementList = std::vector<TvPathElement>;

// Interpolates the vectors of a list of path elements along the depth. The list belongs to the caller;
// Calculate must run after every change of it.
class TvInterpolant
{
public:
    explicit TvInterpolant(TvPathElementList &aPathElements) : fPathElements(&aPathElements) {}
    virtual ~TvInterpolant() = default;

    TvInterpolant(const TvInterpolant &) = delete;
    TvInterpolant &operator=(const TvInterpolant &) = delete;

    // Makes the path start at depth 0: a first element below the collar gets a copy of its vector at
    // depth 0 put in front of it, in the caller's list. An empty list stays empty.
    virtual void Calculate();
    virtual RvVector ValueAtX(double aX) const = 0;
    virtual RvVector DerivativeAtX(double aX) const = 0;
    // The integral from depth 0 to aX.
    virtual RvVector IntegralAtX(double aX) const = 0;

protected:
    TvPathElementList *fPathElements;
};

class TvPolynomialInterpolant : public TvInterpolant
{
public:
    enum class TvInterpolantType : std::uint8_t { itLinear = 0, itQuadratic = 1, itCubic = 2 };

    explicit TvPolynomialInterpolant(TvPathElementList &aPathElements);

    // One piece per neighbouring pair of elements: straight lines, a quadratic spline with a continuous
    // slope, or the natural cubic spline. Fewer than two elements give no piece. Depths that do not
    // increase raise EvAssertion.
    void Calculate() override;
    RvVector ValueAtX(double aX) const override { return fPolynomial->ValueVectorAtX(aX); }
    RvVector DerivativeAtX(double aX) const override { return fPolynomial->DerivativeVectorAtX(aX); }
    RvVector IntegralAtX(double aX) const override { return fPolynomial->IntegralVectorAtXFromX_0(aX, 0.0); }
    // The third component of IntegralAtX: the height.
    double VerticalIntegralAtX(double aX) const { return fPolynomial->VerticalIntegralAtXFromX_0(aX, 0.0); }

    TvInterpolantType InterpolantType() const { return fInterpolantType; }
    void setInterpolantType(TvInterpolantType aType) { fInterpolantType = aType; }
    const TvPieceWisePolynomial &Polynomial() const { return *fPolynomial; }

private:
    void addLinearPieces();
    void addQuadraticPieces();
    void addCubicPieces();
    double depth(std::size_t aIdx) const { return (*fPathElements)[aIdx].Depth; }
    const RvVector &vector(std::size_t aIdx) const { return (*fPathElements)[aIdx].Vector; }
    void addPiece(std::size_t aIdx, std::initializer_list<RvVector> aCoefficients);

    std::unique_ptr<TvPieceWisePolynomial> fPolynomial;
    TvInterpolantType fInterpolantType = TvInterpolantType::itLinear;
};
