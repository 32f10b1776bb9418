#include "widgets/frmInputQuery.h"

#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

Tfrm_InputQuery *frm_InputQuery = nullptr;

namespace {

// The design: client area 232 x 86; the prompt at (8, 8), the box at (8, 27), 217 x 21, the buttons at
// (8, 54) and (89, 54), 75 x 25 each.
constexpr int cMargin = 8;
constexpr int cClientWidth = 232;
constexpr int cClientHeight = 86;
constexpr int cValueTop = 27;
constexpr int cValueWidth = 217;
constexpr int cButtonTop = 54;
constexpr int cCancelLeft = 89;
constexpr int cButtonWidth = 75;
constexpr int cButtonHeight = 25;
// The line edit's own frame and text margins around the value's text.
constexpr int cValueTextMargins = 8;
// The window manager draws the title in the desktop's font, in bold, beside the window's icon and its
// close, minimise and maximise buttons: room for these and the bar's margins is kept, about one and a
// half lines' height for each.
constexpr int cTitleBarButtonLines = 9;

// The client width the window needs for its title to show whole on the title bar.
int titleWidth(const QString &aTitle)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(aTitle) + cTitleBarButtonLines * metrics.height();
}

} // namespace

Tfrm_InputQuery::Tfrm_InputQuery(QWidget *aParent)
    : QDialog(aParent), lblPrompt(new QLabel(this)), edtValue(new TvTKEdit(this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    frm_InputQuery = this;
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Enter takes the text, Escape cancels; the value is selected, so that typing replaces it.
    vSetDialogKeys(this, btnOK, {edtValue, btnOK, btnCancel});
    connect(btnOK, &QPushButton::clicked, this, &Tfrm_InputQuery::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    Setup(QString(), QString(), QString());
}

Tfrm_InputQuery::~Tfrm_InputQuery()
{
    if (frm_InputQuery == this)
        frm_InputQuery = nullptr;
}

void Tfrm_InputQuery::Setup(const QString &aTitle, const QString &aPrompt, const QString &aValue)
{
    setWindowTitle(aTitle);

    lblPrompt->setText(aPrompt);
    const QSize promptSize = lblPrompt->sizeHint();
    const int oneLine = lblPrompt->fontMetrics().height();
    const int grown = std::max(0, promptSize.height() - oneLine);
    lblPrompt->setGeometry(cMargin, cMargin, promptSize.width(), std::max(promptSize.height(), oneLine));

    edtValue->setText(aValue);
    edtValue->selectAll();
    // A long title widens the dialog too ("Change image name?" was cut short on the title bar); the
    // box then fills the width, as it does in the design.
    const int valueWidth = std::max({cValueWidth, promptSize.width(),
                                     edtValue->fontMetrics().horizontalAdvance(aValue) + cValueTextMargins,
                                     titleWidth(aTitle) - (cClientWidth - cValueWidth)});
    edtValue->setGeometry(cMargin, cValueTop + grown, valueWidth, edtValue->height());

    btnOK->setGeometry(cMargin, cButtonTop + grown, cButtonWidth, cButtonHeight);
    btnCancel->setGeometry(cCancelLeft, cButtonTop + grown, cButtonWidth, cButtonHeight);

    // The client area grows with its contents, so nothing is cut off.
    setFixedSize(std::max(cClientWidth, cMargin + valueWidth + (cClientWidth - cMargin - cValueWidth)),
                 cClientHeight + grown);
}

void Tfrm_InputQuery::btnOKClick()
{
    fValue = edtValue->text();
    fOKPressed = true;
    accept();
}
