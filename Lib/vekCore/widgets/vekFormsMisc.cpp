#include "widgets/vekFormsMisc.h"

#include "widgets/frmInputQuery.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekWhyGreyed.h"
#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

QWidget *vLoadFormAsTabSheet(const std::function<QWidget *(QWidget *aSheet)> &aCreateForm, QTabWidget *aPageControl,
                             QWidget *&aForm)
{
    if (!aPageControl)
        throw EvAssertion(QStringLiteral("Assertion failure"));
    // The sheet is ours until the form stands on it; then it belongs to the page control.
    auto sheet = std::make_unique<QWidget>();
    const int page = aPageControl->addTab(sheet.get(), QString());
    QWidget *form = aCreateForm(sheet.get());
    if (!form)
        throw EvAssertion(QStringLiteral("Assertion failure"));
    form->setWindowFlags(Qt::Widget); // borderless, inside the page
    auto *layout = new QVBoxLayout(sheet.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(form);
    form->setVisible(true);
    aPageControl->setTabText(page, form->windowTitle());
    aForm = form;
    return sheet.release();
}

namespace {

// Controls made of inner widgets that they manage themselves (the line edit of a combo box, the scroll
// bars of a list, the scroll buttons of a tab bar): they are switched as a whole, never walked into.
bool vHasPartsOfItsOwn(const QWidget *aWidget)
{
    return qobject_cast<const QAbstractButton *>(aWidget) || qobject_cast<const QAbstractSlider *>(aWidget) ||
           qobject_cast<const QAbstractSpinBox *>(aWidget) || qobject_cast<const QComboBox *>(aWidget) ||
           qobject_cast<const QLineEdit *>(aWidget) || qobject_cast<const QAbstractScrollArea *>(aWidget) ||
           qobject_cast<const QTabBar *>(aWidget);
}

} // namespace

void vSetContainerEnabled(QWidget *aControl, bool aEnabled)
{
    if (!aControl)
        return;
    aControl->setEnabled(aEnabled);
    if (vHasPartsOfItsOwn(aControl))
        return;
    for (QWidget *child : aControl->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            vSetContainerEnabled(child, aEnabled);
}

bool vInputQuery(const QString &aTitle, const QString &aPrompt, QString &aValue)
{
    const auto form = std::make_unique<Tfrm_InputQuery>();
    form->Setup(aTitle, aPrompt, aValue);
    vUi().ExecDialog(*form);
    if (form->OKPressed())
        aValue = form->Value();
    return form->OKPressed();
}

bool vInputQueryFields(const QString &aTitle, const QStringList &aPrompts, QStringList &aValues,
                       const std::function<QString(const QStringList &aTexts)> &aMissing)
{
    QDialog dialog;
    dialog.setWindowTitle(aTitle);
    auto *layout = new QFormLayout(&dialog);
    std::vector<QLineEdit *> boxes;
    for (int i = 0; i < aPrompts.size(); ++i) {
        auto *box = new QLineEdit(i < aValues.size() ? aValues[i] : QString(), &dialog);
        box->setObjectName(QStringLiteral("edtValue%1").arg(i));
        box->setMinimumWidth(200);
        layout->addRow(aPrompts[i], box);
        boxes.push_back(box);
    }
    const auto texts = [&boxes] {
        QStringList typed;
        for (const QLineEdit *box : boxes)
            typed << box->text();
        return typed;
    };
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // Pressed by a key before the check of the last letter typed has run, OK takes nothing wrong.
        if (!aMissing || aMissing(texts()).isEmpty())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (aMissing) {
        QLabel *whyGreyed = vNewWhyGreyedLine(&dialog);
        layout->addRow(whyGreyed);
        const auto check = [&aMissing, &texts, ok, whyGreyed] { vConfirmUnless(ok, whyGreyed, aMissing(texts())); };
        for (QLineEdit *box : boxes)
            QObject::connect(box, &QLineEdit::textChanged, &dialog, check);
        check();
    }
    layout->addRow(buttons);
    vSetDialogKeys(&dialog, ok, {boxes.empty() ? nullptr : boxes.front()});
    if (vUi().ExecDialog(dialog) != QDialog::Accepted)
        return false;
    aValues = texts();
    return true;
}

int vSectionWidthForCaption(const QHeaderView *aHeader, int aLogicalIndex)
{
    const QAbstractItemModel *model = aHeader ? aHeader->model() : nullptr;
    if (!model)
        return 0;
    const Qt::Orientation orientation = aHeader->orientation();
    QStyleOptionHeader option;
    option.initFrom(aHeader);
    option.orientation = orientation;
    option.section = aLogicalIndex;
    option.text = model->headerData(aLogicalIndex, orientation, Qt::DisplayRole).toString();
    QFont font = aHeader->font();
    if (const QVariant own = model->headerData(aLogicalIndex, orientation, Qt::FontRole); own.canConvert<QFont>())
        font = own.value<QFont>();
    // A header shows the sections of the selected cells in bold, and bold text is the wider.
    font.setBold(true);
    option.fontMetrics = QFontMetrics(font);
    if (aHeader->isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    const QSize size = aHeader->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), aHeader);
    return orientation == Qt::Horizontal ? size.width() : size.height();
}

void vWidenSectionsToCaptions(QHeaderView *aHeader)
{
    if (!aHeader || !aHeader->model())
        return;
    for (int section = 0; section < aHeader->count(); ++section)
        if (const int needed = vSectionWidthForCaption(aHeader, section); aHeader->sectionSize(section) < needed)
            aHeader->resizeSection(section, needed);
}

void vFitWidthToItems(QAbstractItemView &aView)
{
    const QAbstractItemModel *model = aView.model();
    if (!model)
        return;
    // Every item is measured, not only those in sight: a view measures its column by the rows it
    // shows, and none before it is shown. A tree's item sits behind its branch's indentation.
    const auto *tree = qobject_cast<const QTreeView *>(&aView);
    int widest = 0;
    const auto measure = [&](const QModelIndex &aItem, int aDepth) {
        widest = std::max(widest, aView.sizeHintForIndex(aItem).width() + (tree ? tree->indentation() * aDepth : 0));
    };
    if (tree) {
        for (QModelIndex item = model->index(0, 0, tree->rootIndex()); item.isValid(); item = tree->indexBelow(item)) {
            int depth = tree->rootIsDecorated() ? 1 : 0;
            for (QModelIndex parent = item.parent(); parent.isValid() && parent != tree->rootIndex(); parent = parent.parent())
                ++depth;
            measure(item, depth);
        }
    } else {
        for (int row = 0; row < model->rowCount(aView.rootIndex()); ++row)
            measure(model->index(row, 0, aView.rootIndex()), 0);
    }
    const int scrollBar = aView.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, aView.verticalScrollBar());
    aView.setMinimumWidth(widest + 2 * aView.frameWidth() + scrollBar);
}

void vWidenToShowText(QLineEdit &aEdit, int aMostChars)
{
    const auto fit = [&aEdit, aMostChars] {
        QStyleOptionFrame option;
        option.initFrom(&aEdit);
        option.rect = QRect(0, 0, 1000, aEdit.height());
        option.lineWidth =
            aEdit.hasFrame() ? aEdit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &aEdit) : 0;
        // The frame and the style's padding around the text, the field's own margins, and the room it
        // keeps between its contents' edges and the text and for the cursor after it.
        const int padding =
            option.rect.width() - aEdit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &aEdit).width();
        const QMargins margins = aEdit.textMargins();
        // Up to aMostChars characters of the text, whatever their letters: a bound by the average
        // letter fell short of a path of wide letters.
        const int needed = aEdit.fontMetrics().horizontalAdvance(aEdit.text().left(aMostChars)) + padding +
                           margins.left() + margins.right() + 2 * 2 + 1;
        aEdit.setMinimumWidth(std::max(aEdit.minimumWidth(), needed));
    };
    QObject::connect(&aEdit, &QLineEdit::textChanged, &aEdit, fit);
    fit();
}
