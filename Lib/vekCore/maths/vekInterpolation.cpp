#include "maths/vekInterpolation.h"

#include "persistence/vekExceptions.h"

void TvInterpolant::Calculate()
{
    // An empty survey has no direction to start from; adding a zero direction at the collar would put a
    // made-up element into the caller's survey.
    if (fPathElements->empty())
        return;
    const TvPathElement &first = fPathElements->front();
    if (first.Depth > 0.0)
        fPathElements->insert(fPathElements->begin(), TvPathElement(0.0, first.Vector));
}

TvPolynomialInterpolant::TvPolynomialInterpolant(TvPathElementList &aPathElements)
    : TvInterpolant(aPathElements)
    , fPolynomial(std::make_unique<TvPieceWisePolynomial>())
{
}

void TvPolynomialInterpolant::Calculate()
{
    TvInterpolant::Calculate();
    fPolynomial->ClearPieces();
    const std::size_t count = fPathElements->size();
    fPolynomial->ReservePieces(count > 0 ? count - 1 : 0);
    for (std::size_t i = 1; i < count; ++i)
        if (!(depth(i) > depth(i - 1)))
            throw EvAssertion(QStringLiteral("Path element depths must increase"));
    if (count >= 2) {
        switch (fInterpolantType) {
        case TvInterpolantType::itLinear: addLinearPieces(); break;
        case TvInterpolantType::itQuadratic: addQuadraticPieces(); break;
        case TvInterpolantType::itCubic: addCubicPieces(); break;
        }
    }
    fPolynomial->CalculateCumulativeIntegrals();
}

void TvPolynomialInterpolant::addPiece(std::size_t aIdx, std::initializer_list<RvVector> aCoefficients)
{
    // Row by row: the components, each with its coefficients in rising powers.
    constexpr int cMaxTerms = 4;
    const int terms = int(aCoefficients.size());
    if (terms > cMaxTerms)
        throw EvAssertion(QStringLiteral("Too many coefficients for a path piece"));
    double coefficients[3 * cMaxTerms];
    int k = 0;
    for (const RvVector &coefficient : aCoefficients) {
        for (int row = 0; row < 3; ++row)
            coefficients[row * terms + k] = coefficient.getElement(row);
        ++k;
    }
    fPolynomial->AddPiece(depth(aIdx), depth(aIdx + 1), 3, terms, coefficients);
}

void TvPolynomialInterpolant::addLinearPieces()
{
    for (std::size_t i = 0; i + 1 < fPathElements->size(); ++i) {
        const double h = depth(i + 1) - depth(i);
        addPiece(i, {vector(i), vector(i + 1).Sub(vector(i)).Scale(1.0 / h)});
    }
}

void TvPolynomialInterpolant::addQuadraticPieces()
{
    // The slope carries over from each piece's end into the next piece's start.
    RvVector slope = vector(1).Sub(vector(0)).Scale(1.0 / (depth(1) - depth(0)));
    for (std::size_t i = 0; i + 1 < fPathElements->size(); ++i) {
        const double h = depth(i + 1) - depth(i);
        const RvVector curvature = vector(i + 1).Sub(vector(i)).Sub(slope.Scale(h)).Scale(1.0 / (h * h));
        addPiece(i, {vector(i), slope, curvature});
        slope = slope.Add(curvature.Scale(2.0 * h));
    }
}

void TvPolynomialInterpolant::addCubicPieces()
{
    // The natural cubic spline (second derivative 0 at both ends), solved for all three components at
    // once by the tridiagonal recursion. The sweep back turns z into the second-order coefficients in
    // place, and the other coefficients are made piece by piece as the pieces are added: a survey of a
    // million stations holds no more than two numbers per station beside its pieces.
    const std::size_t n = fPathElements->size() - 1;
    const auto h = [this](std::size_t aIdx) { return depth(aIdx + 1) - depth(aIdx); };

    std::vector<double> mu(n + 1, 0.0);
    std::vector<RvVector> z(n + 1);
    for (std::size_t i = 1; i < n; ++i) {
        const RvVector alpha = vector(i + 1).Sub(vector(i)).Scale(3.0 / h(i))
                                   .Sub(vector(i).Sub(vector(i - 1)).Scale(3.0 / h(i - 1)));
        const double l = 2.0 * (depth(i + 1) - depth(i - 1)) - h(i - 1) * mu[i - 1];
        mu[i] = h(i) / l;
        z[i] = alpha.Sub(z[i - 1].Scale(h(i - 1))).Scale(1.0 / l);
    }

    std::vector<RvVector> &c = z; // c[n] is 0, as z[n] was left
    for (std::size_t j = n; j-- > 0;)
        c[j] = z[j].Sub(c[j + 1].Scale(mu[j]));
    for (std::size_t j = 0; j < n; ++j) {
        const RvVector b = vector(j + 1).Sub(vector(j)).Scale(1.0 / h(j)).Sub(c[j + 1].Add(c[j].Scale(2.0)).Scale(h(j) / 3.0));
        const RvVector d = c[j + 1].Sub(c[j]).Scale(1.0 / (3.0 * h(j)));
        addPiece(j, {vector(j), b, c[j], d});
    }
}
