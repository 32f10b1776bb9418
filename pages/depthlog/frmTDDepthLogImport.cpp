/*
 * Builds the depth-log import dialog and drives it. setFileName opens a workbook into the importer
 * and the preview. UpdateActions checks the start row and depth column on every edit, rewrites the
 * hint and greys Import with every reason that applies. ImportDepthLog passes the row and column
 * to a TvDepthLogImporter working on the core-block log and the core. Import can only enable once
 * setCoreBlockLog and setCore have been given the project's log and core. Each import's messages
 * go to the memo, an EvException's text after them, and the actions are checked again afterwards
 * so the hint counts the blocks as they now stand.
 */
#include "frmTDDepthLogImport.h"

#include "vekImportDialogParts.h"

#include "core/vekCoreBlocks.h"
#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"
#include "maths/vekMathsMisc.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString cTitle = QStringLiteral("Quenhollow Kestrane");

// White marks an entry the import will accept and red one it will refuse; UpdateActions calls this
// on every text change.
void colourField(TvTKEdit *aEdit, bool aValid) { aEdit->SetColor(aValid ? QColor(Qt::white) : QColor(Qt::red)); }

} // namespace

Tfrm_TDDepthLogImport::Tfrm_TDDepthLogImport(QWidget *aParent)
    : QDialog(aParent), lblWorksheet(new QLabel(this)), lblHint(new QLabel(this)), edtStartRow(new TvTKEdit(this)),
      edtDepthCol(new TvTKEdit(this)), sgSpreadSheet(new QTableView(this)), tsSpreadSheet(new QTabBar(this)),
      Memo(new QPlainTextEdit(this)), actnImportDepthLog(new QAction(QStringLiteral("Import"), this)),
      btnImport(new QPushButton(QStringLiteral("Import"), this)), btnClose(new QPushButton(QStringLiteral("Close"), this))
{
    setWindowTitle(QStringLiteral("Import depth log"));

    auto *depthLog = new QGroupBox(QStringLiteral("Depth log"), this);
    auto *fields = new QGridLayout(depthLog);
    fields->addWidget(new QLabel(QStringLiteral("Worksheet to be imported:"), depthLog), 0, 0, 1, 2);
    fields->addWidget(lblWorksheet, 1, 0, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Start row:"), depthLog), 2, 0);
    fields->addWidget(edtStartRow, 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("Depth column:"), depthLog), 3, 0);
    fields->addWidget(edtDepthCol, 3, 1);
    fields->addWidget(lblHint, 4, 0, 1, 2);
    fields->setRowStretch(5, 1);
    lblHint->setWordWrap(true);
    lblHint->setMinimumWidth(260);
    edtStartRow->SetNumbersOnly(true);
    // Both fields start filled, with row 1 and column index 1, so Import can enable as soon as a
    // workbook and a project are present.
    edtStartRow->setText(QStringLiteral("1"));
    edtDepthCol->setText(vColIdxToStr(1));

    QGroupBox *preview = vMakeWorkbookPreview(this, QStringLiteral("Preview"), sgSpreadSheet, tsSpreadSheet);
    QGroupBox *progress = vMakeImportProgress(this, Memo);
    QHBoxLayout *buttons = vMakeImportButtons(btnImport, btnClose);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(depthLog);
    top->addWidget(progress, 1);
    layout->addLayout(top);
    layout->addWidget(preview, 1);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addLayout(buttons);

    vSetDialogKeys(this, btnImport, {edtStartRow, edtDepthCol, Memo, sgSpreadSheet, tsSpreadSheet, btnImport, btnClose});

    connect(actnImportDepthLog, &QAction::triggered, this, &Tfrm_TDDepthLogImport::ImportDepthLog);
    // The button only forwards to the action, so Import always runs through one path; the changed
    // signal below keeps the button's enabled state matching the action's.
    connect(btnImport, &QPushButton::clicked, actnImportDepthLog, &QAction::trigger);
    connect(actnImportDepthLog, &QAction::changed, this, [this] { btnImport->setEnabled(actnImportDepthLog->isEnabled()); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtStartRow, &QLineEdit::textChanged, this, &Tfrm_TDDepthLogImport::UpdateActions);
    connect(edtDepthCol, &QLineEdit::textChanged, this, &Tfrm_TDDepthLogImport::UpdateActions);

    // The display keeps pointers to the preview widgets and the importer, so it is made only after
    // they exist.
    fXlsFileDisplay = std::make_unique<TvXlsFileDisplay>(sgSpreadSheet, tsSpreadSheet, lblWorksheet, &fXlsImporter);
    resize(760, 560);
    UpdateActions();
}

// Released inside the derived destructor, so the display is gone before QDialog deletes the table,
// tab bar and label it was given.
Tfrm_TDDepthLogImport::~Tfrm_TDDepthLogImport() { fXlsFileDisplay.reset(); }

bool Tfrm_TDDepthLogImport::setFileName(const QString &aFileName)
{
    fFileName = aFileName;
    setWindowTitle(QStringLiteral("Import depth log: ") + QFileInfo(aFileName).fileName());
    // The actions are updated whether or not the workbook opened; the result then tells the caller
    // whether to show the dialog.
    const bool opened = vOpenWorkbook(this, aFileName, fXlsImporter, *fXlsFileDisplay);
    UpdateActions();
    return opened;
}

bool Tfrm_TDDepthLogImport::TryStartRow(const QString &aText, int &aRow) { return vTryStartRow(aText, aRow); }

void Tfrm_TDDepthLogImport::UpdateActions()
{
    int row = 0;
    int col = -1;
    const bool rowValid = TryStartRow(edtStartRow->text(), row);
    const bool colValid = vTryStrToCol(edtDepthCol->text(), col);
    colourField(edtStartRow, rowValid);
    colourField(edtDepthCol, colValid);
    // Without a log the hint counts zero blocks, the same as for an empty project.
    const int blocks = fCoreBlockLog ? fCoreBlockLog->Count() : 0;
    QString hint = QStringLiteral("The first row read sets the depth of the first core block along the core, the "
                                  "next row the second block's, and so on, replacing a depth already typed.");
    // Worked case: with 3 blocks the hint reads "has 3 core blocks: only the rows after the first
    // 3 make new ones"; with 1 block the plural "s" is dropped.
    if (blocks == 0)
        hint += QStringLiteral(" The project has no core block yet: every row makes a new one, on no picture until it "
                               "is placed on Data Input.");
    else
        hint += QStringLiteral(" The project has %1 core block%2: only the rows after the first %1 make new ones, on no "
                               "picture until they are placed on Data Input.")
                    .arg(blocks)
                    .arg(blocks == 1 ? QString() : QStringLiteral("s"));
    lblHint->setText(hint);
    // Every failing condition is collected, one per line, so the user sees all of them at once
    // rather than only the first.
    QStringList missing;
    if (!fXlsImporter.XlsFile())
        missing << QStringLiteral("No workbook is open.");
    if (!fCoreBlockLog || !fCore)
        missing << QStringLiteral("No project is open.");
    if (!rowValid)
        missing << QStringLiteral("The start row is not a row number.");
    if (!colValid)
        missing << QStringLiteral("The depth column is not a column letter (A, B, ...).");
    vConfirmUnless(actnImportDepthLog, lblWhyGreyed, missing.join(u'\n'));
    btnImport->setEnabled(actnImportDepthLog->isEnabled());
}

void Tfrm_TDDepthLogImport::ImportDepthLog()
{
    int row = 0;
    int col = -1;
    // Repeats the checks UpdateActions makes, because ImportDepthLog is public and can be called
    // while the action is greyed.
    if (!fCoreBlockLog || !fCore || !fXlsImporter.XlsFile() || !TryStartRow(edtStartRow->text(), row)
        || !vTryStrToCol(edtDepthCol->text(), col))
        return;
    // The rows overwrite the depths of the blocks in core order.
    if (fCoreBlockLog->Count() > 0
        && vUi().MessageBox(this, QMessageBox::Question, cTitle, QStringLiteral("Confirm import data?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // Messages gathered before a failure are kept: the catch appends the exception's text after
    // them, and all of it reaches the memo.
    QStringList messages;
    try {
        TvDepthLogImporter(*fCoreBlockLog, *fCore, fXlsImporter, messages).Import(row, col);
    } catch (const EvException &e) {
        messages.append(e.Message());
    }
    vAppendLogLines(Memo, messages);
    // Run again so the hint counts the blocks the import may have added.
    UpdateActions();
}
