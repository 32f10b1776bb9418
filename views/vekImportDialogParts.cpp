#include "vekImportDialogParts.h"

#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"
#include "spreadsheets/vekExcelExport.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

QGroupBox *vMakeWorkbookPreview(QWidget *aOwner, const QString &aCaption, QTableView *aGrid, QTabBar *aSheetTabs)
{
    auto *preview = new QGroupBox(aCaption, aOwner);
    auto *layout = new QVBoxLayout(preview);
    layout->addWidget(aGrid);
    layout->addWidget(aSheetTabs);
    aGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    aSheetTabs->setExpanding(false);
    aSheetTabs->setShape(QTabBar::RoundedSouth);
    return preview;
}

QGroupBox *vMakeImportProgress(QWidget *aOwner, QPlainTextEdit *aMemo)
{
    auto *progress = new QGroupBox(QStringLiteral("Import Progress"), aOwner);
    auto *layout = new QVBoxLayout(progress);
    layout->addWidget(aMemo);
    aMemo->setReadOnly(true);
    aMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return progress;
}

QHBoxLayout *vMakeImportButtons(QPushButton *aImport, QPushButton *aClose)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(aImport);
    buttons->addWidget(aClose);
    return buttons;
}

bool vOpenWorkbook(QWidget *aOwner, const QString &aFileName, TvExcelImporter &aImporter, TvXlsFileDisplay &aDisplay)
{
    bool opened = true;
    try {
        aImporter.SetFileName(aFileName);
    } catch (const EvException &) {
        opened = false;
    }
    aDisplay.DisplayFile();
    if (!opened)
        vUi().MessageBox(aOwner, QMessageBox::Critical, QStringLiteral("Quenhollow Kestrane"),
                         QStringLiteral("Error opening Excel file"), QMessageBox::Ok, QMessageBox::Ok);
    return opened;
}

bool vTryStartRow(const QString &aText, int &aRow)
{
    bool ok = false;
    const int row = aText.trimmed().toInt(&ok, 10);
    if (!ok || row < 1)
        return false;
    aRow = row;
    return true;
}
